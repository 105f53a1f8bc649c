// The uncompressed codec's kernel table (UlvDsp) in the kernel check: every
// slot on random rows of odd and even widths, unaligned sources and
// destinations with guard bytes, compared with the reference member and
// timed on 1920-pixel rows.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KernelCheck.h"
#include "uncompressed/kernels/UlvDsp.h"

namespace {

using Kernel = kc::Kernel<UlvDsp>;
using kc::Guarded;
using kc::Input;

// A started group of six pixels takes a whole 16 bytes: width 7 gives 12 / 6 = 2 groups, 32 bytes,
// and 1920 gives 5120. Widening to 64 bits comes before the arithmetic.
int64_t V210Bytes(int32_t w) { return (int64_t(w) + 5) / 6 * 16; }
// An odd width still takes a whole last pair: width 3 gives 2 pairs, 8 bytes.
int64_t PairBytes(int32_t w) { return (int64_t(w) + 1) / 2 * 4; }

// An entry for a member of the table, named after it.
template <typename Fn>
Kernel SlotKernel(const std::string& group, const char* name, Fn UlvDsp::*member,
                  std::function<::testing::AssertionResult(Fn, Fn)> check,
                  std::function<void(Fn, int64_t)> run) {
  Kernel k;
  k.group = group;
  k.name = name;
  // The address is that of the member inside the given table, not of the function it holds, so it
  // identifies the slot whatever is installed there.
  k.slot = [member](const UlvDsp& t) -> const void* { return &(t.*member); };
  // The entry keeps only the member pointer and reads the function out of whichever table it is
  // handed, so one entry serves the reference and the tested table alike.
  k.check = [member, check](const UlvDsp& ref, const UlvDsp& test) {
    return check(ref.*member, test.*member);
  };
  k.run = [member, run](const UlvDsp& t, int64_t calls) { run(t.*member, calls); };
  return k;
}

// Rows of a trial: the bytes a source row and a destination row take, and
// the row distances with some slack.
struct RowShape {
  // Each maps a width in pixels to the least bytes one row needs. MakeTrial adds slack on top, so
  // a result that is too small would let a kernel leave its buffer.
  std::function<int64_t(int32_t)> sourceBytes, destinationBytes;
  bool sourceRowsOf16 = false;  // v210 readers refuse other source row distances
};

// The geometry of one call, shared by the reference and the tested run so that both see the same
// layout. Output sizes the destination from destinationRowBytes and rows; the blits therefore
// store destination rows here.
struct Trial {
  int32_t width, rows, sourceRowBytes, destinationRowBytes;
  size_t sourceOffset, destinationOffset;
};

// Draws from the caller's generator, so a fixed seed replays the same trials. The trial number
// matters only for the first two widths.
Trial MakeTrial(std::mt19937& rng, const RowShape& shape, int trial) {
  std::uniform_int_distribution<int> widths(1, 70), rows(1, 3), slack(0, 24), offset(0, 15);
  Trial t{};
  // Widths 1 and 64 are certain to be tried, one as the smallest odd row and one as an even row
  // with a round size. Later trials draw from 1 to 70.
  t.width = trial == 0 ? 1 : trial == 1 ? 64 : widths(rng);
  t.rows = rows(rng);
  t.sourceRowBytes = int32_t(shape.sourceBytes(t.width)) + slack(rng);
  t.destinationRowBytes = int32_t(shape.destinationBytes(t.width)) + slack(rng);
  // Rounding up comes after the slack, so the row never shrinks below what the width needs: width
  // 7 with slack 5 gives 32 + 5 = 37, then 48.
  if (shape.sourceRowsOf16) t.sourceRowBytes = (t.sourceRowBytes + 15) / 16 * 16;
  t.sourceOffset = size_t(offset(rng));
  t.destinationOffset = size_t(offset(rng));
  return t;
}

// Runs a member into a guarded destination; every byte, guards included.
template <typename Call>
std::vector<uint8_t> Output(const Trial& t, uint32_t status[1], Call call) {
  // A new buffer for each run, with the same size, offset and fill value, means that bytes a
  // kernel leaves alone match between the two runs and only real differences show.
  Guarded d(size_t(t.destinationRowBytes) * size_t(t.rows), t.destinationOffset, 0xA7);
  // The answer is kept as 32 raw bits, so negative answers compare and print as large unsigned
  // numbers.
  status[0] = uint32_t(call(d.data()));
  std::vector<uint8_t> bytes = d.all();
  // The extra byte marks a run that damaged its guards. Compare relies on both the longer size and
  // this last value.
  if (!d.guardsIntact(0xA7)) bytes.push_back(0xFF);  // differs from any intact run of the same size
  return bytes;
}

::testing::AssertionResult Compare(const std::vector<uint8_t>& a, uint32_t sa, const std::vector<uint8_t>& b,
                                   uint32_t sb, const Trial& t) {
  const std::string what = "width " + std::to_string(t.width) + " rows " + std::to_string(t.rows) +
                           " rowbytes " + std::to_string(t.sourceRowBytes) + "/" +
                           std::to_string(t.destinationRowBytes);
  // Answers are compared before bytes, so a kernel that refuses a call the reference accepts is
  // reported as that and not as a pixel difference.
  if (sa != sb)
    return ::testing::AssertionFailure() << what << ": answers " << sb << ", the reference " << sa;
  // If one run damaged its guards, the sizes differ by one. If both did, the sizes agree again,
  // and the 0xFF at the end of the reference run gives it away.
  if (a.size() != b.size() || a.back() == 0xFF)
    return ::testing::AssertionFailure() << what << ": wrote outside its rows";
  return kc::SameBytes(a, b, what);
}

// ---- Row conversions ---------------------------------------------------------------

void AddRowConversion(std::vector<Kernel>& out, const std::string& group, const char* name,
                      UlvRowConversion UlvDsp::*member, RowShape shape, bool gamma) {
  // The seed comes from the slot's name, so each slot draws its own rows and a failing trial comes
  // back when the same program is run again.
  out.push_back(SlotKernel<UlvRowConversion>(
      group, name, member,
      [shape, gamma, seed = uint32_t(std::hash<std::string>()(name))](UlvRowConversion ref,
                                                                      UlvRowConversion test) {
        std::mt19937 rng(seed);
        const double exponents[] = {1.0, 2.2, 0.45};
        for (int trial = 0; trial < 120; ++trial) {
          const Trial t = MakeTrial(rng, shape, trial);
          Input src(size_t(t.sourceRowBytes) * size_t(t.rows), t.sourceOffset, rng);
          // The exponent repeats every three trials and the flag every two, so six trials cover
          // all six combinations: trial 1 has 2.2 with 1, trial 4 has 2.2 with 0. Slots without
          // gamma stay at 1.0.
          const double g = gamma ? exponents[trial % 3] : 1.0;
          const int32_t bt709 = trial & 1;
          uint32_t sa[1], sb[1];
          // Both calls read the same source buffer and capture the same arguments; only the
          // function differs. The reference goes first, and its bytes are copied out before the
          // tested member runs.
          const auto a = Output(t, sa, [&](uint8_t* d) {
            return ref(src.data(), d, t.sourceRowBytes, t.destinationRowBytes, t.rows, 0, t.width, g, bt709);
          });
          const auto b = Output(t, sb, [&](uint8_t* d) {
            return test(src.data(), d, t.sourceRowBytes, t.destinationRowBytes, t.rows, 0, t.width, g, bt709);
          });
          auto same = Compare(a, sa[0], b, sb[0], t);
          if (!same) return same;
        }
        return ::testing::AssertionSuccess();
      },
      [shape](UlvRowConversion f, int64_t calls) {
        std::mt19937 rng(1);
        const int32_t w = 1920;
        // Timing uses one tightly packed row, exponent 1.0 and flag 0, with no guards or slack, so
        // the other exponents are checked but not timed.
        const int32_t srb = int32_t(shape.sourceBytes(w)), drb = int32_t(shape.destinationBytes(w));
        Input src(size_t(srb), 0, rng);
        std::vector<uint8_t> dst(static_cast<size_t>(drb));
        // Source and destination are set up before the loop, so the calls repeat on the same
        // memory and the buffer setup is not repeated with them.
        for (int64_t i = 0; i < calls; ++i) f(src.data(), dst.data(), srb, drb, 1, 0, w, 1.0, 0);
      }));
}

void AddRowConversions(std::vector<Kernel>& out) {
  const auto four = [](int32_t w) { return 4 * int64_t(w); };
  // Four source bytes for each pixel, and whole pairs in the destination: width 3 reads 12 bytes
  // and writes 8.
  const RowShape to2vuy4{four, PairBytes};
  AddRowConversion(out, "to2vuy", "r408To2vuy", &UlvDsp::r408To2vuy, to2vuy4, false);
  AddRowConversion(out, "to2vuy", "r408To2vuy_scalar", &UlvDsp::r408To2vuy_scalar, to2vuy4, false);
  AddRowConversion(out, "to2vuy", "v408To2vuy", &UlvDsp::v408To2vuy, to2vuy4, false);
  AddRowConversion(out, "to2vuy", "v408To2vuy_scalar", &UlvDsp::v408To2vuy_scalar, to2vuy4, false);
  AddRowConversion(out, "to2vuy", "NormalARGBTo2vuy", &UlvDsp::NormalARGBTo2vuy, to2vuy4, true);
  AddRowConversion(out, "to2vuy", "ARGBTo2vuy_scalar", &UlvDsp::ARGBTo2vuy_scalar, to2vuy4, true);
  // The copies move destination-row-bytes bytes: source rows at least as long.
  const auto longer = [](int64_t (*bytes)(int32_t)) { return [bytes](int32_t w) { return bytes(w) + 24; }; };
  // The 24 extra bytes equal the largest slack MakeTrial can add to a destination row. At width 3
  // the source row is 32 to 56 bytes and the destination row 8 to 32, so a copy of a destination
  // row never passes the end of its source row.
  AddRowConversion(out, "to2vuy", "TwovuyTo2vuy", &UlvDsp::TwovuyTo2vuy,
                   RowShape{longer(PairBytes), PairBytes}, false);
  // The last member of the shape turns on rounding of the source row distance to 16, which the
  // other conversions in this group leave off.
  AddRowConversion(out, "to2vuy", "v210To2vuyEncode", &UlvDsp::v210To2vuyEncode,
                   RowShape{V210Bytes, PairBytes, true}, false);

  const RowShape v210From4{four, V210Bytes};
  // Sixteen source bytes for each pixel, against four for the shape above and eight for the B64A
  // one below.
  AddRowConversion(out, "tov210", "r4flTov210", &UlvDsp::r4flTov210,
                   RowShape{[](int32_t w) { return 16 * int64_t(w); }, V210Bytes}, false);
  AddRowConversion(out, "tov210", "r4flTov210_scalar", &UlvDsp::r4flTov210_scalar,
                   RowShape{[](int32_t w) { return 16 * int64_t(w); }, V210Bytes}, false);
  AddRowConversion(out, "tov210", "TwovuyTov210", &UlvDsp::TwovuyTov210, RowShape{PairBytes, V210Bytes},
                   false);
  AddRowConversion(out, "tov210", "TwovuyTov210_scalar", &UlvDsp::TwovuyTov210_scalar,
                   RowShape{PairBytes, V210Bytes}, false);
  AddRowConversion(out, "tov210", "r408Tov210", &UlvDsp::r408Tov210, v210From4, false);
  AddRowConversion(out, "tov210", "r408Tov210_scalar", &UlvDsp::r408Tov210_scalar, v210From4, false);
  AddRowConversion(out, "tov210", "v408Tov210", &UlvDsp::v408Tov210, v210From4, false);
  AddRowConversion(out, "tov210", "v408Tov210_scalar", &UlvDsp::v408Tov210_scalar, v210From4, false);
  AddRowConversion(out, "tov210", "NormalARGBTov210", &UlvDsp::NormalARGBTov210, v210From4, true);
  AddRowConversion(out, "tov210", "ARGBTov210_scalar", &UlvDsp::ARGBTov210_scalar, v210From4, true);
  const RowShape b64a{[](int32_t w) { return 8 * int64_t(w); }, V210Bytes};
  AddRowConversion(out, "tov210", "B64ATov210", &UlvDsp::B64ATov210, b64a, true);
  AddRowConversion(out, "tov210", "B64ATov210_scalar", &UlvDsp::B64ATov210_scalar, b64a, true);
  // The same 24 spare source bytes as for TwovuyTo2vuy are needed here, since this is also a copy
  // sized by the destination row.
  AddRowConversion(out, "tov210", "v210Tov210", &UlvDsp::v210Tov210, RowShape{longer(V210Bytes), V210Bytes},
                   false);
}

// ---- Decoders --------------------------------------------------------------------

// A decoder call on a trial: (source, destination, trial) -> answer.
using DecodeCall = std::function<int32_t(const uint8_t*, uint8_t*, const Trial&)>;

// The decoder slots have several signatures, so bind takes the function out of a table and wraps
// it in the common DecodeCall. The check and the timing below then need to know nothing about
// argument order or extra parameters.
Kernel DecodeKernel(const char* name, std::function<const void*(const UlvDsp&)> slot,
                    std::function<DecodeCall(const UlvDsp&)> bind, RowShape shape) {
  Kernel k;
  k.group = "decode";
  k.name = name;
  k.slot = slot;
  k.check = [bind, shape](const UlvDsp& ref, const UlvDsp& test) {
    // The seed is the same for every decoder, so entries with the same shape run on the same
    // trials and their results can be set side by side.
    std::mt19937 rng(7);
    const DecodeCall a = bind(ref), b = bind(test);
    for (int trial = 0; trial < 120; ++trial) {
      const Trial t = MakeTrial(rng, shape, trial);
      Input src(size_t(t.sourceRowBytes) * size_t(t.rows), t.sourceOffset, rng);
      uint32_t sa[1], sb[1];
      const auto x = Output(t, sa, [&](uint8_t* d) { return a(src.data(), d, t); });
      const auto y = Output(t, sb, [&](uint8_t* d) { return b(src.data(), d, t); });
      auto same = Compare(x, sa[0], y, sb[0], t);
      if (!same) return same;
    }
    return ::testing::AssertionSuccess();
  };
  k.run = [bind, shape](const UlvDsp& t, int64_t calls) {
    std::mt19937 rng(1);
    // The source row is rounded up to 16 bytes whatever the shape says. The shapes used here give
    // 5120 or 3840 bytes at width 1920, both multiples of 16 already, so the row stays tightly
    // packed.
    const Trial trial{
        1920, 1, int32_t(shape.sourceBytes(1920) + 15) / 16 * 16, int32_t(shape.destinationBytes(1920)),
        0,    0};
    Input src(size_t(trial.sourceRowBytes), 0, rng);
    std::vector<uint8_t> dst(size_t(trial.destinationRowBytes));
    const DecodeCall call = bind(t);
    for (int64_t i = 0; i < calls; ++i) call(src.data(), dst.data(), trial);
  };
  return k;
}

// For slots that share the UlvDecodeRows signature. The member is a template argument, so the two
// lambdas need no capture and a slot of another signature does not compile.
template <UlvDecodeRows UlvDsp::*M>
Kernel Rows(const char* name, RowShape shape) {
  return DecodeKernel(
      name, [](const UlvDsp& t) -> const void* { return &(t.*M); },
      [](const UlvDsp& t) -> DecodeCall {
        const UlvDecodeRows f = t.*M;
        return [f](const uint8_t* s, uint8_t* d, const Trial& c) {
          return f(s, d, c.sourceRowBytes, c.destinationRowBytes, c.rows, 0, c.width);
        };
      },
      shape);
}

void AddDecoders(std::vector<Kernel>& out) {
  // Exactly n bytes for each pixel of width, with no rounding to pairs: width 3 with n = 2 gives 6
  // bytes where PairBytes gives 8. Shapes with this destination therefore hold odd widths to their
  // exact size when the slack is 0.
  const auto bytes = [](int64_t n) { return [n](int32_t w) { return n * int64_t(w); }; };
  out.push_back(DecodeKernel(
      "v210To2vuy_scalar", [](const UlvDsp& t) -> const void* { return &t.v210To2vuy_scalar; },
      [](const UlvDsp& t) -> DecodeCall {
        const UlvV210To2vuyRows f = t.v210To2vuy_scalar;
        return [f](const uint8_t* s, uint8_t* d, const Trial& c) {
          // This signature puts each row distance right after its pointer and the width before the
          // rows, unlike the calls made through Rows.
          return f(s, c.sourceRowBytes, d, c.destinationRowBytes, c.width, c.rows);
        };
      },
      RowShape{V210Bytes, bytes(2), true}));
  // One slot gets two entries, one for each way of calling it: flag 0 passes a lookup table, flag
  // 1 passes null in its place.
  for (int32_t flag : {0, 1}) {
    out.push_back(DecodeKernel(
        flag ? "v210To2vuyAdjusted_scalar.709to601" : "v210To2vuyAdjusted_scalar.table",
        [](const UlvDsp& t) -> const void* { return &t.v210To2vuyAdjusted_scalar; },
        [flag](const UlvDsp& t) -> DecodeCall {
          const UlvV210To2vuyAdjusted f = t.v210To2vuyAdjusted_scalar;
          return [f, flag](const uint8_t* s, uint8_t* d, const Trial& c) {
            // Built once and static, so the pointer stays valid for every call and both runs use
            // the same table.
            static const std::vector<uint8_t> table = [] {
              std::vector<uint8_t> v(256);
              // Since 29 is odd, the 256 entries are all different: 0 gives 7, 1 gives 36, 9 gives
              // 268 & 255 = 12. A lookup at the wrong index thus always changes the output byte.
              for (int i = 0; i < 256; ++i) v[size_t(i)] = uint8_t((i * 29 + 7) & 0xFF);
              return v;
            }();
            return f(s, d, c.sourceRowBytes, c.destinationRowBytes, c.rows, 0, c.width,
                     flag ? nullptr : table.data(), flag);
          };
        },
        RowShape{V210Bytes, bytes(2), true}));
  }
  out.push_back(Rows<&UlvDsp::v210Tor408_scalar>("v210Tor408_scalar", RowShape{V210Bytes, bytes(4), true}));
  // Exponent 1.0 and a real curve get separate entries, so each is checked and timed under its own
  // name although both use the same slot.
  for (double gamma : {1.0, 2.2}) {
    out.push_back(DecodeKernel(
        gamma == 1.0 ? "v210ToRGB16_scalar" : "v210ToRGB16_scalar.gamma",
        [](const UlvDsp& t) -> const void* { return &t.v210ToRGB16_scalar; },
        [gamma](const UlvDsp& t) -> DecodeCall {
          const UlvV210ToRGB16 f = t.v210ToRGB16_scalar;
          return [f, gamma](const uint8_t* s, uint8_t* d, const Trial& c) {
            // The last argument follows the parity of the width, so both values occur: trial 0
            // with width 1 passes 1, trial 1 with width 64 passes 0. The timed width 1920 passes
            // 0.
            return f(s, d, c.sourceRowBytes, c.destinationRowBytes, c.rows, 0, c.width, gamma, c.width & 1);
          };
        },
        RowShape{V210Bytes, bytes(8), true}));
  }
  out.push_back(Rows<&UlvDsp::v210ToR4fl_scalar>("v210ToR4fl_scalar", RowShape{V210Bytes, bytes(16), true}));
  // The Half entries get half the destination bytes of their full-size counterparts: 1 for each
  // source pixel here against 2, and 2 against 4 for the r408 ones.
  out.push_back(Rows<&UlvDsp::v210To2vuyHalf>("v210To2vuyHalf", RowShape{V210Bytes, bytes(1), true}));
  out.push_back(Rows<&UlvDsp::v210Tor408Half>("v210Tor408Half", RowShape{V210Bytes, bytes(2), true}));
  // From here on the sources are pairs, so rounding stays off and the row distances can be any
  // number of bytes.
  out.push_back(Rows<&UlvDsp::TwovuyTo2vuyHalf>("TwovuyTo2vuyHalf", RowShape{PairBytes, bytes(1)}));
  out.push_back(Rows<&UlvDsp::TwovuyTor408Half>("TwovuyTor408Half", RowShape{PairBytes, bytes(2)}));
  out.push_back(Rows<&UlvDsp::TwovuyTor408>("TwovuyTor408", RowShape{PairBytes, bytes(4)}));
  out.push_back(Rows<&UlvDsp::TwovuyTor408Frame>("TwovuyTor408Frame", RowShape{PairBytes, bytes(4)}));
  out.push_back(Rows<&UlvDsp::memcpy2vuy709to2vuy601Frame>("memcpy2vuy709to2vuy601Frame",
                                                           RowShape{PairBytes, PairBytes}));
  // Whole rows of pairs at once: a byte count of a multiple of 4.
  out.push_back(DecodeKernel(
      "memcpy2vuy709to2vuy601", [](const UlvDsp& t) -> const void* { return &t.memcpy2vuy709to2vuy601; },
      [](const UlvDsp& t) -> DecodeCall {
        const UlvMemcpy709To601 f = t.memcpy2vuy709to2vuy601;
        return [f](const uint8_t* s, uint8_t* d, const Trial& c) {
          // The destination comes first and there are no row distances, so one call covers the
          // first row only: width 3 passes 8 bytes. Further rows of the trial stay untouched in
          // both runs and compare equal.
          return f(d, s, int32_t(PairBytes(c.width)));
        };
      },
      RowShape{PairBytes, PairBytes}));
}

// ---- Blits ---------------------------------------------------------------------

void AddBlits(std::vector<Kernel>& out) {
  // Random source and destination rectangles inside their images, fractional
  // placement and opacity.
  auto stretch = [](UlvStretchBlit f, std::mt19937& rng, uint8_t* dst, int32_t dw, int32_t dh,
                    const uint8_t* src, int32_t sw, int32_t sh) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    UlvRect bounds{0, 0, sw, sh}, clip{0, 0, dw, dh};
    // The source area starts within the first quarter of the image and ends at its far corner, so
    // it is never empty.
    UlvPoint sul{unit(rng) * float(sw) / 4, unit(rng) * float(sh) / 4}, slr{float(sw), float(sh)};
    // The left and top edges lie at most a third in and the right and bottom ones at least two
    // thirds, so the corners cannot cross: for dw = 24 the left is at most 8 and the right at
    // least 16.
    UlvPoint dul{unit(rng) * float(dw) / 3, unit(rng) * float(dh) / 3};
    UlvPoint dlr{float(dw) - unit(rng) * float(dw) / 3, float(dh) - unit(rng) * float(dh) / 3};
    // Two bytes for each pixel give the row distances. About half of the calls use full opacity;
    // the others draw a second number for it, so the count of draws varies between calls.
    return f(src, sw * 2, &bounds, &sul, &slr, dst, dw * 2, &clip, &dul, &dlr, 0,
             unit(rng) < 0.5f ? 1.0f : unit(rng));
  };
  out.push_back(SlotKernel<UlvStretchBlit>(
      "blits", "StretchBlitSubSampled", &UlvDsp::StretchBlitSubSampled,
      [stretch](UlvStretchBlit ref, UlvStretchBlit test) {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> pairs(1, 24), rows(1, 12);
        for (int trial = 0; trial < 80; ++trial) {
          // Widths are doubled pair counts, 2 to 48, so that every row consists of whole pairs.
          const int32_t sw = 2 * pairs(rng), sh = rows(rng), dw = 2 * pairs(rng), dh = rows(rng);
          Input src(size_t(sw) * 2 * size_t(sh), 0, rng);
          const Trial t{dw, dh, sw * 2, dw * 2, 0, 0};
          // The stretch lambda draws its placement while it runs, so each run gets its own copy of
          // the generator in the same state. With one shared generator the two members would be
          // given different rectangles.
          std::mt19937 a = rng, b = rng;
          uint32_t sa[1], sb[1];
          const auto x =
              Output(t, sa, [&](uint8_t* d) { return stretch(ref, a, d, dw, dh, src.data(), sw, sh); });
          const auto y =
              Output(t, sb, [&](uint8_t* d) { return stretch(test, b, d, dw, dh, src.data(), sw, sh); });
          // Carries on from where the run stopped. Without this the next trial would reuse the
          // numbers just spent on placement.
          rng = a;
          auto same = Compare(x, sa[0], y, sb[0], t);
          if (!same) return same;
        }
        return ::testing::AssertionSuccess();
      },
      [stretch](UlvStretchBlit f, int64_t calls) {
        std::mt19937 rng(1);
        Input src(1920 * 2 * 2, 0, rng);
        std::vector<uint8_t> dst(960 * 2 * 2);
        // The generator moves on between calls, so the timing averages over many placements; the
        // fixed seed repeats the same sequence in each run.
        for (int64_t i = 0; i < calls; ++i) stretch(f, rng, dst.data(), 960, 2, src.data(), 1920, 2);
      }));
  out.push_back(SlotKernel<UlvDoubleSize>(
      "blits", "v210DoubleSize", &UlvDsp::v210DoubleSize,
      [](UlvDoubleSize ref, UlvDoubleSize test) {
        std::mt19937 rng(4);
        std::uniform_int_distribution<int> widths(1, 50), rows(1, 4), slack(0, 2);
        for (int trial = 0; trial < 80; ++trial) {
          const int32_t w = widths(rng), h = rows(rng);
          // Slack is added in steps of 16 bytes, which keeps both row distances multiples of 16.
          // For w = 7 the source needs 32 bytes and the destination, at width 14, needs 48.
          const int32_t srb = int32_t(V210Bytes(w)) + 16 * slack(rng),
                        drb = int32_t(V210Bytes(2 * w)) + 16 * slack(rng);
          Input src(size_t(srb) * size_t(h), 0, rng);
          // The row count is the doubled height because Output sizes the destination from it. The
          // offset walks through 0 to 15, so 80 trials meet each destination alignment five times.
          const Trial t{w, 2 * h, srb, drb, 0, size_t(trial % 16)};
          const UlvRect from{0, 0, w, h}, to{0, 0, 2 * w, 2 * h};
          uint32_t sa[1], sb[1];
          const auto x = Output(t, sa, [&](uint8_t* d) { return ref(src.data(), srb, &from, d, drb, &to); });
          const auto y = Output(t, sb, [&](uint8_t* d) { return test(src.data(), srb, &from, d, drb, &to); });
          auto same = Compare(x, sa[0], y, sb[0], t);
          if (!same) return same;
        }
        return ::testing::AssertionSuccess();
      },
      [](UlvDoubleSize f, int64_t calls) {
        std::mt19937 rng(1);
        Input src(size_t(V210Bytes(960)), 0, rng);
        // Room for two rows of 5120 bytes, as one source row of 960 pixels becomes two rows of
        // 1920.
        std::vector<uint8_t> dst(size_t(V210Bytes(1920)) * 2);
        const UlvRect from{0, 0, 960, 1}, to{0, 0, 1920, 2};
        for (int64_t i = 0; i < calls; ++i)
          f(src.data(), int32_t(V210Bytes(960)), &from, dst.data(), int32_t(V210Bytes(1920)), &to);
      }));
}

std::vector<Kernel> UncompressedKernels() {
  std::vector<Kernel> kernels;
  AddRowConversions(kernels);
  AddDecoders(kernels);
  AddBlits(kernels);
  return kernels;
}

// The initializer registers the table as a side effect during static initialization; the bool only
// gives it something to initialize.
const bool kRegistered = [] {
  kc::RegisterTable(
      std::make_unique<kc::TypedTableCheck<UlvDsp>>("Uncompressed", UlvDspInit, UncompressedKernels()));
  return true;
}();

}  // namespace
