// Test helper: checks a component class's selector table against the
// parameter layouts every component uses and against the layouts derived from
// the handlers' signatures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "component_base/ComponentBase.h"

struct ComponentLayoutRow {
  int16_t selector;
  uint32_t layout;
};

// The parameter layouts by selector, the same for every component.
inline const std::vector<ComponentLayoutRow>& ComponentLayoutsBySelector() {
  static const std::vector<ComponentLayoutRow> rows = {
      {-15, 0xFFF0},   {-14, 0xFFF0},   {-13, 0xFFF0},   {-12, 0x3FFF0},    {-11, 0x3FFF0},
      {-4, 0xF0},      {-3, 0x2F0},     {-2, 0x3F0},     {-1, 0x3F0},       {0x00, 0x3F0},
      {0x01, 0xFEFF0}, {0x02, 0x3EFF0}, {0x03, 0x3F0},   {0x04, 0x3F0},     {0x0B, 0x3FF0},
      {0x0C, 0x3F0},   {0x0D, 0x3F0},   {0x1A, 0x3F0},   {0x2E, 0xFF0},     {0x2F, 0xBF0},
      {0x32, 0xBF0},   {0x30, 0x3FBF0}, {0x31, 0x2BF0},  {0x33, 0x3F0},     {0x38, 0xFF0},
      {0x39, 0xFF0},   {0x08, 0x3FFF0}, {0x10, 0xFF0},   {0x28, 0x3FF0},    {0x29, 0x3F0},
      {0x36, 0x3FFF0}, {0x3D, 0x3F0},   {0x3E, 0x3F0},   {0x3F, 0xFF0},     {0x40, 0xFFFF0},
      {0x41, 0xFFFF0}, {0x42, 0x3FFF0}, {0x200, 0x3F0},  {0x201, 0x3F0},    {0x202, 0x3FF0},
      {0x203, 0x3F0},  {0x204, 0x3BF0}, {0x205, 0xF0},   {0x206, 0xF0},     {0x20F, 0xFF0},
      {0x37, 0x3FFF0}, {-6, 0x3F0},     {0x09, 0x3FFF0}, {0x0A, 0x3FFFFF0}, {0x100, 0xFFFFFF0},
  };
  return rows;
}

inline uint32_t ComponentExpectedLayout(int16_t selector) {
  for (const ComponentLayoutRow& row : ComponentLayoutsBySelector())
    if (row.selector == selector) return row.layout;
  return 0;
}

// The selectors of the table's entries that have a handler; each entry's
// layout must equal the expected one and the one derived from its handler.
inline std::vector<int16_t> ComponentCheckTableLayouts(const ComponentSelectorTable& table) {
  std::vector<int16_t> handled;
  for (int32_t s = -table.negativeCount; s < 256 * table.rangeCount; ++s) {
    const ComponentSelectorEntry* e = ComponentLookupSelector(table, int16_t(s));
    if (e == nullptr || e->handlerCode() != 1 || e->layout == 0) continue;
    handled.push_back(int16_t(s));
    EXPECT_EQ(e->layout, ComponentExpectedLayout(int16_t(s))) << "selector " << s;
    EXPECT_EQ(e->layout, e->derivedLayout) << "selector " << s;
  }
  return handled;
}
