// Registering the components of a bundle: the manifest (the bundle's
// Info.plist) lists each component's type, subtype, manufacturer, name and
// entry point; the resource list (an XML property list in the bundle, named
// by the manifest's "ServelResources") gives the bundle's resource table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/basefold/Basefold.h"
#include "platform/servel/Servel.h"

// One component as the manifest lists it.
struct SVBundleComponent {
  SVComponentDescription description;
  std::string name;
  std::string entryPoint;
};

// Reads the manifest's "ServelComponents" array (or the array of another
// key): dictionaries with the four-character strings "Type", "SubType",
// "Manufacturer" and the strings "EntryPoint" and (optionally) "Name". -50
// for a missing or damaged entry.
int32_t SVReadBundleComponents(BFDictionaryRef manifest, std::vector<SVBundleComponent>* components,
                               const char* key = "ServelComponents");

// Reads a resource list: an array of dictionaries with "Type" (four
// characters), "ID" (-32768..32767) and "Data". -50 for a damaged entry.
int32_t SVReadResourceList(BFTypeRef list, SVResourceTable* table);
// Writes a resource table as such a list, an XML property list file (for the
// build steps that make a bundle's resources). False when it cannot be written.
bool SVWriteResourceList(const SVResourceTable& table, const std::string& path);

// Reads the resource list the manifest names ("ServelResources", a path inside
// the bundle) into `table`: -192 when the file is missing or not a regular
// file, -50 when it is damaged; no error and an empty table when the
// manifest names none.
int32_t SVReadBundleResources(const std::string& bundlePath, BFDictionaryRef manifest,
                              SVResourceTable* table);

// A loaded bundle: its module stays open while the registration lives.
struct SVBundleRegistration {
  std::string identifier;
  void* module = nullptr;
  std::shared_ptr<SVResourceTable> resources;
  std::vector<SVComponent> components;
};

// Opens the bundle folder, loads its module, resolves every entry point and
// registers the components with the bundle's resources. -192 when the bundle,
// its module or an entry point cannot be found; -50 for a damaged manifest.
// Nothing stays registered or loaded on failure.
int32_t SVRegisterBundleComponents(const std::string& bundlePath, SVBundleRegistration* registration);

// Unregisters the components and closes the module.
void SVUnregisterBundleComponents(SVBundleRegistration* registration);
