// The movie import component: its selector table and dispatch, and the
// validate and import roads over a data handler stream, the reader and the
// movie builder.
#include "mxf_import/component/MXFMovieImport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "mxf/core/ZWError.h"
#include "mxf_import/component/ZWDataHandlerStream.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "mxf_import/reader/MXFFileReader.h"
#include "platform/basefold/Basefold.h"
#include "platform/halvern/HalvernMovies.h"

namespace MXImport {
namespace {

// Answers the host's component calls: the dispatch looks up a selector, which yields a handler and
// its argument layout, and calls the handler with the instance storage. The entries that take a
// file path turn it into a temporary alias and join the same code as those that take a data
// reference. Importing opens a stream on the reference, lets the reader parse it and has the
// builder fill the movie; validating stops after the reader's check. Both turn exceptions into
// status codes. The storage is made when the component is opened, deleted when it is closed, and
// needed only to find resources.
struct MXFMovieImportStorage {
  SVComponentInstance instance;
};

// The result is written only inside the call_once and read after it, so the flag needs no lock of
// its own.
std::once_flag otherImporterOnce;
bool otherImporterFound = false;

void MXFMovieImport_FindOtherImporter() {
  SVComponentDescription looking{SVFourCC("eat "), SVFourCC("MXF "), 0, 0, 0};
  for (SVComponent c = SVFindNextComponent(nullptr, &looking); c && !otherImporterFound;
       c = SVFindNextComponent(c, &looking)) {
    SVHandle name = SVNewHandle(0);
    SVComponentDescription d;
    if (name && SVGetComponentInfo(c, &d, name, nullptr, nullptr) == 0 && SVGetHandleSize(name) > 0) {
      const uint8_t* p = SVHandleData(name);
      // The name is a length byte followed by its characters. The length is capped by what the
      // handle holds: a length byte of 40 in an 11-byte handle gives 10.
      const size_t n = std::min<size_t>(p[0], SVGetHandleSize(name) - 1);
      if (std::string(reinterpret_cast<const char*>(p + 1), n).find("Tarmina") != std::string::npos) {
        otherImporterFound = true;
      }
    }
    if (name) SVDisposeHandle(name);
  }
}

// A missing bundle, identifier or C string pointer counts as not being the editor.
bool hostIsEditor() {
  BFBundleRef main = BFBundleGetMainBundle();
  BFStringRef id = main ? BFBundleGetIdentifier(main) : nullptr;
  const char* text = id ? BFStringGetCStringPtr(id) : nullptr;
  return text &&
         (std::strcmp(text, "com.varnel.Dravick") == 0 || std::strcmp(text, "com.varnel.Brevant") == 0);
}

int32_t MXFMovieImport_DataRefImport(void*, SVHandle dataRef, OSType dataRefType, HVMovie movie, HVTrack,
                                     HVTrack*, int32_t atTime, int32_t* addedDuration, int32_t inFlags,
                                     int32_t* outFlags) {
  // The outputs are cleared before the first check, so a refused call leaves zeros wherever a
  // pointer was given.
  if (addedDuration) *addedDuration = 0;
  if (outFlags) *outFlags = 0;
  if (inFlags & 4) return kSVParamErr;
  if (!movie || !addedDuration || !outFlags) return kSVParamErr;
  const bool editor = hostIsEditor();
  try {
    // The reader keeps using the stream and the builder the reader, so they are declared in this
    // order and destroyed in the reverse one.
    JW::ZWDataHandlerStream stream(dataRef, dataRefType);
    MXFFileReader reader(&stream);
    std::string errorText;
    // The reader can fail without throwing. A text that begins with "I_" gives -2011, any other
    // text -2010; rfind from position 0 tests the beginning only.
    if (!reader.readFile(errorText, editor)) return errorText.rfind("I_", 0) == 0 ? -2011 : -2010;
    VHMovieBuilder builder(reader);
    // The callback hands back no status, so a failure in the builder has to arrive as an
    // exception; a normal return counts as success.
    reader.atMetadata([&] {
      builder.importIntoMovie(dataRef, dataRefType, movie, atTime, addedDuration, outFlags, editor, 0);
    });
    return 0;
  } catch (const ZW::ZWError& e) {
    std::fputs("I_IDR: Error\n", stderr);
    e.print();
    e.printOffset(stderr);
    // The number found in the error chain wins; -2010 is the answer when the chain has none.
    return e.getErrorNumber(-2010);
  } catch (const std::bad_alloc&) {
    // The file may well be sound: the import says what stopped it.
    std::fputs("I_IDR: Error\n", stderr);
    ZW::ZWError("I_IDR", "Out of memory", kSVMemFullErr).print();
    return kSVMemFullErr;
  } catch (...) {
    // Whatever else is thrown ends here as a status, so that no exception travels on through the
    // dispatch to the host.
    std::fputs("I_IDR: Unknown Error\n", stderr);
    return -2010;
  }
}

int32_t MXFMovieImport_ValidateDataRefCheck(void*, SVHandle dataRef, OSType dataRefType, uint8_t* valid) {
  // Cleared first, so each failure below leaves the file marked as not valid.
  if (valid) *valid = 0;
  try {
    JW::ZWDataHandlerStream stream(dataRef, dataRefType);
    MXFFileReader reader(&stream);
    if (!reader.verifyFile()) return -2010;
    // The search runs after the first file that verifies and once in the process, so an importer
    // registered later does not change the answer.
    std::call_once(otherImporterOnce, MXFMovieImport_FindOtherImporter);
    if (valid) *valid = otherImporterFound ? 129 : 64;
    return 0;
  } catch (const std::bad_alloc&) {
    return kSVMemFullErr;
  } catch (const ZW::ZWError& e) {
    // Lack of memory says nothing about the file and keeps its own code. Other error numbers are
    // folded into -2010.
    return e.getErrorNumber(0) == kSVMemFullErr ? kSVMemFullErr : -2010;
  } catch (...) {
    return -2010;
  }
}

int32_t MXFMovieImport_Open(void*, SVComponentInstance instance) {
  auto* s = new (std::nothrow) MXFMovieImportStorage{instance};
  if (!s) return kSVMemFullErr;
  SVSetComponentInstanceStorage(instance, s);
  return 0;
}
int32_t MXFMovieImport_Close(void* storage) {
  delete static_cast<MXFMovieImportStorage*>(storage);
  return 0;
}
int32_t MXFMovieImport_Version(void*) { return 0x00040000; }
// Declared ahead because the selector table points to it, while its body needs the lookup that
// reads the table.
int32_t MXFMovieImport_CanDo(void* storage, int16_t selector);
int32_t MXFMovieImport_File(void* storage, const char* file, HVMovie movie, HVTrack target, HVTrack* used,
                            int32_t atTime, int32_t* added, int32_t inFlags, int32_t* outFlags) {
  if (outFlags) *outFlags = 0;
  SVHandle alias = nullptr;
  const int32_t err = SVNewAliasMinimal(file, &alias);
  if (err) return err;
  // The import returns a status and lets no exception out, so the alias below is disposed of on
  // failure too.
  const int32_t r = MXFMovieImport_DataRefImport(storage, alias, SVFourCC("alis"), movie, target, used,
                                                 atTime, added, inFlags, outFlags);
  SVDisposeHandle(alias);
  return r;
}
int32_t MXFMovieImport_DataRef(void* storage, SVHandle dataRef, OSType type, HVMovie movie, HVTrack target,
                               HVTrack* used, int32_t atTime, int32_t* added, int32_t inFlags,
                               int32_t* outFlags) {
  return MXFMovieImport_DataRefImport(storage, dataRef, type, movie, target, used, atTime, added, inFlags,
                                      outFlags);
}
int32_t MXFMovieImport_Validate(void* storage, const char* file, SVHandle, uint8_t* valid) {
  if (valid) *valid = 0;
  SVHandle alias = nullptr;
  const int32_t err = SVNewAliasMinimal(file, &alias);
  if (err) return err;
  const int32_t r = MXFMovieImport_ValidateDataRefCheck(storage, alias, SVFourCC("alis"), valid);
  SVDisposeHandle(alias);
  return r;
}
int32_t MXFMovieImport_ValidateDataRef(void* storage, SVHandle dataRef, OSType type, uint8_t* valid) {
  return MXFMovieImport_ValidateDataRefCheck(storage, dataRef, type, valid);
}
int32_t MXFMovieImport_GetMIMETypeList(void* storage, SVHandle* list) {
  auto* s = static_cast<MXFMovieImportStorage*>(storage);
  // The instance kept at opening is needed to reach the component's resources, so a call without
  // storage is refused.
  if (!s || !list) return kSVParamErr;
  return SVGetComponentResource(s->instance, SVFourCC("mime"), 512, list);
}

struct Row {
  SVStorageHandler handler;  // null: none; kNotImplemented: -1
  uint32_t layout;
};
// A marker for selectors that are known but refused. It is only compared and must never be called.
const SVStorageHandler kNotImplemented = reinterpret_cast<SVStorageHandler>(intptr_t(-1));

// Indexed by selector + 6, so the order matters: -6 is row 0, -4 is row 2 (version) and -1 is row
// 5 (open).
const Row kNegativeRows[6] = {{kNotImplemented, 0},
                              {kNotImplemented, 0},
                              {SVStorageHandlerFor<&MXFMovieImport_Version>::call, 0xF0},
                              {SVStorageHandlerFor<&MXFMovieImport_CanDo>::call, 0x2F0},
                              {SVStorageHandlerFor<&MXFMovieImport_Close>::call, 0x3F0},
                              {SVStorageHandlerFor<&MXFMovieImport_Open>::call, 0x3F0}};

// The case numbers must agree with the selector constants in the header.
Row rangeRow(int index) {
  switch (index) {
    case 2: return {SVStorageHandlerFor<&MXFMovieImport_File>::call, 0xFFFFF0};
    case 14: return {SVStorageHandlerFor<&MXFMovieImport_Validate>::call, 0x3FF0};
    case 16: return {SVStorageHandlerFor<&MXFMovieImport_DataRef>::call, 0x3FFFFF0};
    case 18: return {SVStorageHandlerFor<&MXFMovieImport_GetMIMETypeList>::call, 0x3F0};
    case 24: return {SVStorageHandlerFor<&MXFMovieImport_ValidateDataRef>::call, 0x3FF0};
    default: return {kNotImplemented, 0};
  }
}

Row MXFMovieImport_LookupSelector(int16_t selector) {
  if (selector < 0) {
    const int index = selector + 6;
    return index < 0 ? Row{nullptr, 0} : kNegativeRows[index];
  }
  // Only 0 to 34 pass. Without the first test a selector of 130 would be masked to 2 and run the
  // file import.
  if ((selector >> 7) > 0 || (selector & 127) >= 35) return {nullptr, 0};
  return rangeRow(selector & 127);
}

// Asks the same lookup as the dispatch, so a selector is reported as supported exactly when it has
// a real handler.
int32_t MXFMovieImport_CanDo(void*, int16_t selector) {
  const Row r = MXFMovieImport_LookupSelector(selector);
  return r.handler != nullptr && r.handler != kNotImplemented ? 1 : 0;
}

}  // namespace
}  // namespace MXImport

extern "C" int32_t MXF_MovieImportComponentDispatch(SVParamBlock* params, void* storage) {
  using namespace MXImport;
  if (!params) return kSVParamErr;
  const Row r = MXFMovieImport_LookupSelector(params->what);
  // Null and the marker get the same answer here. The test must come before the call, since
  // neither is a callable address.
  if (r.handler == nullptr || r.handler == kNotImplemented || r.layout == 0) return kSVBadComponentSelector;
  return SVCallComponentFunctionWithStorageProcInfo(storage, params, r.handler, r.layout);
}
