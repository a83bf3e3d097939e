// The descriptor and the instance record, field by field: the texts are there and readable, the
// generation is a known one, the fields a module must not write keep what the host put there,
// other module indices are refused without touching the texts, and the record carries its
// version, handle, module and entries with its reserved words zero. The pin declarations are
// read the same way: readable labels and texts, codes of the format, the reserved word untouched,
// the same answers every time.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "checks.h"
#include "memory_probe.h"
#include "module_session.h"

namespace validate {
namespace {

// Written into every word of a record before the module fills it: a field that still holds it
// was not written. Odd, so no aligned pointer or plausible count looks like it.
constexpr uint32_t kSentinel = 0xA5C3E1F7u;

// Longest texts a host is expected to show: a label, an identifier, a help text.
constexpr size_t kMaxNameLength = 256;
// 65536 bytes; checkPinDeclarations holds the default and list texts of pins to the same limit.
constexpr size_t kMaxAboutLength = 64 * 1024;

template <typename Record>
void fillSentinel(Record& record) {
  // The loop writes four bytes at each step, so a size that is no multiple of 4 would be overrun:
  // a record of 10 bytes would be written up to byte 12.
  static_assert(sizeof(Record) % 4 == 0, "records are rows of 32-bit words");
  for (size_t i = 0; i < sizeof(Record); i += 4)
    std::memcpy(reinterpret_cast<char*>(&record) + i, &kSentinel, 4);
}

// Looks only at the first four bytes, so a field must be at least that long and start on a word of
// the record. For an 8-byte pointer, half of the pattern is enough to count as unwritten.
template <typename Field>
bool untouched(const Field& field) {
  uint32_t word;
  std::memcpy(&word, &field, 4);
  return word == kSentinel;
}

// Eight digits with leading zeros, as in 0x0000001F: ten characters and the terminator, which fit
// the 16 bytes.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Holds copies rather than the module's pointers, so two answers compare equal when their contents
// match, even if the module returns different addresses each time.
struct Texts {
  std::string name, id, about;
  bool operator==(const Texts& o) const { return name == o.name && id == o.id && about == o.about; }
};

// Reads one descriptor text; false, with a failure, when it is missing or unreadable.
bool readField(const CheckContext& context, CheckReport& report, const char* field, const char* value,
               size_t maxLength, bool multiline, std::string& out) {
  // Tested before the pointer is followed, since the pattern left by fillSentinel is not an
  // address the module gave. The comma expression reports the failure and then yields false.
  if (untouched(value))
    return report.fail(std::string("leaves the descriptor's ") + field + " unwritten", whereText(context)),
           false;
  if (value == nullptr) return report.fail(std::string("gives a null ") + field, whereText(context)), false;
  // A pointer that is neither null nor the sentinel can still lead nowhere, so the text is fetched
  // through readText, which reports unreadable memory as a result, and with a length limit.
  switch (readText(value, maxLength, out)) {
    case TextRead::Unreadable:
      return report.fail(std::string("gives a ") + field + " pointing at memory that cannot be read",
                         whereText(context)),
             false;
    case TextRead::TooLong:
      return report.fail(std::string("gives a ") + field + " not terminated within " +
                             std::to_string(maxLength) + " bytes",
                         whereText(context)),
             false;
    case TextRead::Terminated: break;
  }
  // The bytes are taken as unsigned, so those from 0x80 up, as in UTF-8 text, are not negative and
  // do not pass for control characters. Line breaks and tabs are accepted only in a multiline
  // text.
  for (unsigned char c : out)
    if (c < 0x20 && !(multiline && (c == '\n' || c == '\r' || c == '\t'))) {
      report.warn(std::string("the ") + field + " holds control character " + std::to_string(c),
                  whereText(context));
      // One warning per text is enough; the text still counts as readable.
      break;
    }
  return true;
}

bool readTexts(const CheckContext& context, CheckReport& report, const ModuleProperties& p, Texts& texts) {
  bool ok = readField(context, report, "name", p.name, kMaxNameLength, false, texts.name);
  // The call stands before "&& ok", so that a bad name does not keep the id and the about text
  // from being read and reported too.
  ok = readField(context, report, "id", p.id, kMaxNameLength, false, texts.id) && ok;
  ok = readField(context, report, "about text", p.about, kMaxAboutLength, true, texts.about) && ok;
  // An empty string is readable, so it is reported here without making the result false; the
  // caller still notes the texts and compares them with a second answer.
  if (ok && texts.name.empty()) report.fail("gives an empty name", whereText(context));
  if (ok && texts.id.empty()) report.fail("gives an empty id", whereText(context));
  return ok;
}

// A generation missing from this list makes checkModernDescriptor fail the module, so a new one
// has to be added here as well.
bool knownGeneration(int value) {
  return value == Generation::G2080 || value == Generation::G2120 || value == Generation::G2210 ||
         value == Generation::G2230;
}

// getModuleProperties for module 0, twice, and for indices no module has.
void checkModernDescriptor(const CheckContext& context, CheckReport& report,
                           const host::ModuleLibrary& library) {
  const GetModulePropertiesFn get = library.getModuleProperties();
  ModuleProperties p;
  fillSentinel(p);
  const int answer = get(0, &p);
  // With a refusal there is nothing in the record to judge, so the check ends here. Another
  // nonzero answer, such as 2, is a failure too, but its fields are still examined.
  if (answer == 0) return report.fail("getModuleProperties refuses module index 0", whereText(context));
  if (answer != 1)
    report.fail("getModuleProperties answers " + std::to_string(answer) + " for module index 0, not 1",
                whereText(context));
  Texts texts;
  const bool readable = readTexts(context, report, p, texts);
  if (untouched(p.sdkVersion))
    report.fail("leaves sdkVersion unwritten", whereText(context));
  else if (!knownGeneration(p.sdkVersion))
    report.fail("reports sdkVersion " + std::to_string(p.sdkVersion) + ", no known generation",
                whereText(context));
  else
    report.figure("generation", p.sdkVersion);
  if (!untouched(p.reserved))
    report.fail("writes the descriptor's reserved word (" + hex(static_cast<uint32_t>(p.reserved)) + ")",
                whereText(context));
  // Either outcome is accepted: flags are only noted, unlike the reserved word, which must still
  // hold the sentinel.
  report.note(untouched(p.flags) ? std::string("flags left as the host set them")
                                 : "flags " + hex(static_cast<uint32_t>(p.flags)));
  if (readable) {
    report.note("name \"" + texts.name + "\", id \"" + texts.id + "\"");
    report.figure("about text length", static_cast<double>(texts.about.size()), "bytes");
    ModuleProperties again;
    // The second record starts from the sentinel as well, so a module that fills the descriptor
    // only on its first call is caught by readTexts instead of passing on leftovers.
    fillSentinel(again);
    Texts second;
    // The order matters: get has to run first because it fills the record that the later operands
    // read. A different answer or sdkVersion ends the comparison before the texts are read.
    if (get(0, &again) != answer || again.sdkVersion != p.sdkVersion ||
        !readTexts(context, report, again, second) || !(second == texts))
      report.fail("getModuleProperties gives another answer the second time", whereText(context));
  }

  // The neighbours of the one valid index, a negative one, a large one and both ends of int, where
  // arithmetic on the index could overflow.
  for (const int index : {1, 2, -1, 1000, INT_MAX, INT_MIN}) {
    ModuleProperties other;
    fillSentinel(other);
    const int refused = get(index, &other);
    const std::string where = "module index " + std::to_string(index) + ", " + whereText(context);
    if (refused != 0)
      report.fail("getModuleProperties answers " + std::to_string(refused) + " for a module it does not have",
                  where);
    if (!untouched(other.name) || !untouched(other.id) || !untouched(other.about) ||
        !untouched(other.flags) || !untouched(other.reserved))
      report.fail("getModuleProperties writes texts or flags for a module it does not have", where);
    // Writing sdkVersion even on a refusal is tolerated, provided it is the value given for index
    // 0. The texts, the flags and the reserved word must stay untouched.
    if (!untouched(other.sdkVersion) && other.sdkVersion != p.sdkVersion)
      report.fail("getModuleProperties writes another sdkVersion (" + std::to_string(other.sdkVersion) +
                      ") for a module it does not have",
                  where);
  }
}

// A legacy library describes itself through opcode 9 of an instance made without a callback.
void checkLegacyDescriptor(const CheckContext& context, CheckReport& report,
                           const host::ModuleLibrary& library) {
  // The null callback means that the module has no host to ask while it is being created; the
  // record serves only to query the descriptor and is closed at the end.
  LegacyModuleRecord* record = library.legacyMain()(nullptr);
  if (record == nullptr)
    return report.fail("main refuses to create a module without a host callback", whereText(context));
  // Checked before the first call through it, since jumping to an address that is not code would
  // crash the check instead of producing a failure.
  if (record->dispatcher == nullptr || !isExecutable(reinterpret_cast<const void*>(record->dispatcher)))
    return report.fail("the legacy record's dispatcher is not code", whereText(context));
  ModuleProperties p;
  fillSentinel(p);
  const int answer = record->dispatcher(record, ModuleOpcode::queryModuleProperties, 0, 0, &p, 0.0f);
  if (answer != 1) report.fail("opcode 9 answers " + std::to_string(answer) + ", not 1", whereText(context));
  Texts texts;
  // After an answer of 0 the texts are not read: the refusal has been reported above, and
  // unwritten fields would only add three more failures for the same cause.
  if (answer != 0 && readTexts(context, report, p, texts)) {
    report.note("name \"" + texts.name + "\", id \"" + texts.id + "\"");
    report.figure("about text length", static_cast<double>(texts.about.size()), "bytes");
  }
  if (!untouched(p.reserved))
    report.fail("writes the descriptor's reserved word (" + hex(static_cast<uint32_t>(p.reserved)) + ")",
                whereText(context));
  // The sentinel shows a write whatever the value, so even storing 0 in either field brings the
  // warning.
  if (!untouched(p.sdkVersion) || !untouched(p.flags))
    report.warn("a legacy module writes sdkVersion or flags, which the legacy descriptor leaves to the host",
                whereText(context));
  // Comes last because the texts and the dispatcher belong to this instance; what the report needs
  // has been copied into strings by now.
  const int closed = record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f);
  if (closed != 1) report.warn("close answers " + std::to_string(closed) + ", not 1", whereText(context));
}

bool allZero(const int32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (words[i] != 0) return false;
  return true;
}

// Tells a null entry from one that points at something other than executable memory. It only
// inspects the address and never calls it.
void requireCode(const CheckContext& context, CheckReport& report, const char* entry, const void* address) {
  if (address == nullptr)
    report.fail(std::string("the record's ") + entry + " entry is null", whereText(context));
  else if (!isExecutable(address))
    report.fail(std::string("the record's ") + entry + " entry is not code", whereText(context));
}

void checkRecord(const CheckContext& context, CheckReport& report, host::ModuleInstance& instance) {
  // A non-null legacy record selects the older layout, which is judged here and returns early; it
  // has no event entry or host handle to compare, and its reserved words lie in three places.
  if (const LegacyModuleRecord* r = instance.legacyRecord()) {
    report.note("record magic " + hex(r->magic));
    if (r->version != 1)
      report.fail("the record's version is " + std::to_string(r->version) + ", not 1", whereText(context));
    if (r->module == nullptr) report.fail("the record names no module", whereText(context));
    requireCode(context, report, "dispatcher", reinterpret_cast<const void*>(r->dispatcher));
    requireCode(context, report, "process", reinterpret_cast<const void*>(r->process));
    if (!allZero(r->reserved0, 6) || r->reserved1 != 0 || !allZero(r->reserved2, 15))
      report.fail("the record's reserved words are not 0", whereText(context));
    return;
  }
  const ModuleRecord* r = instance.record();
  report.note("record magic " + hex(r->magic));
  if (r->version != 1)
    report.fail("the record's version is " + std::to_string(r->version) + ", not 1", whereText(context));
  // The handle expected back is the address of the instance object itself, so any other value,
  // null included, fails.
  if (r->hostHandle != static_cast<void*>(&instance))
    report.fail("the record does not keep the host's handle", whereText(context));
  if (r->module == nullptr) report.fail("the record names no module", whereText(context));
  requireCode(context, report, "dispatcher", reinterpret_cast<const void*>(r->dispatcher));
  requireCode(context, report, "process", reinterpret_cast<const void*>(r->process));
  requireCode(context, report, "event", reinterpret_cast<const void*>(r->event));
  if (r->reserved0 != 0 || !allZero(r->reserved1, 4))
    report.fail("the record's reserved words are not 0", whereText(context));
}

// The reserved word is left out on purpose: the caller plants the sentinel in the second record,
// so it would differ even when the module behaves.
bool sameDeclaration(const PinProperties& a, const PinProperties& b) {
  const auto sameText = [](const char* x, const char* y) {
    // Equal pointers settle the case of two nulls before strcmp is reached. One null against a
    // text, even an empty one, counts as a difference.
    return x == y || (x && y && std::strcmp(x, y) == 0);
  };
  return a.variable == b.variable && a.direction == b.direction && a.dataType == b.dataType &&
         a.flags == b.flags && sameText(a.name, b.name) && sameText(a.defaultText, b.defaultText) &&
         sameText(a.listText, b.listText);
}

void checkPinDeclarations(const CheckContext& context, CheckReport& report, host::ModuleInstance& instance) {
  const std::vector<PinProperties>& declared = instance.declarations();
  report.figure("pins declared", static_cast<double>(declared.size()));
  for (size_t d = 0; d < declared.size(); ++d) {
    const PinProperties& p = declared[d];
    std::string label, text;
    // The null test comes first so that readText is given only real pointers. Without a usable
    // label, later messages name the pin by its index alone.
    const bool labelled =
        p.name != nullptr && readText(p.name, kMaxNameLength, label) == TextRead::Terminated;
    const std::string named = "declaration " + std::to_string(d) + (labelled ? " \"" + label + "\"" : "") +
                              ", " + whereText(context);
    if (!labelled)
      report.fail(p.name == nullptr ? "a pin without a label" : "a pin label that cannot be read", named);
    // A null default or list text is allowed and skipped; one that is present must be readable and
    // end within the limit.
    for (const char* field : {p.defaultText, p.listText})
      if (field != nullptr && readText(field, kMaxAboutLength, text) != TextRead::Terminated)
        report.fail("a default or list text that cannot be read", named);
    if (p.direction != PinDirection::Input && p.direction != PinDirection::Output &&
        p.direction != PinDirection::Parameter)
      report.note("declaration " + std::to_string(d) + " has direction code " + std::to_string(p.direction) +
                  ", which only the host reads");
    const bool knownType = p.dataType == PinDataType::Enum || p.dataType == PinDataType::Bool ||
                           p.dataType == PinDataType::AudioBuffer || p.dataType == PinDataType::Float ||
                           p.dataType == PinDataType::Word32;
    // An unknown type is only noted, like an unknown direction above; neither fails the module.
    if (!knownType)
      report.note("declaration " + std::to_string(d) + " has data type " + std::to_string(p.dataType) +
                  ", which gets no storage");

    // The host's own record, cleared but for the reserved word: the module must leave that word
    // alone and give the same declaration again.
    PinProperties again;
    // Zeros here rather than the sentinel, so a field the module leaves alone reads as 0 or null
    // and can match a first declaration that also holds 0 or null there.
    std::memset(&again, 0, sizeof again);
    std::memcpy(&again.reserved, &kSentinel, 4);
    const int answer = instance.dispatch(ModuleOpcode::getPinProperties, static_cast<int>(d), 0, &again);
    // An answer of 0 means that the module no longer declares a pin it declared before, so it
    // fails even if the fields happen to match.
    if (answer == 0 || !sameDeclaration(p, again))
      report.fail("opcode 6 gives another declaration the second time", named);
    if (!untouched(again.reserved)) report.fail("opcode 6 writes the declaration's reserved word", named);
  }
}

}  // namespace

void checkDescriptor(const CheckContext& context, CheckReport& report) {
  std::unique_ptr<host::ModuleLibrary> library = loadModuleLibrary(context, report);
  if (!library) return;
  // A library without a makeModule entry is treated as legacy, which decides how its descriptor is
  // obtained.
  const bool legacy = library->makeModule() == nullptr;
  if (legacy)
    checkLegacyDescriptor(context, report, *library);
  else
    checkModernDescriptor(context, report, *library);

  host::HostSettings settings;
  settings.logCalls = false;
  // A separate instance, made with a host this time, supplies the record and the pins. It is
  // created after the descriptor has been checked, so those findings are reported even if creation
  // is refused.
  std::unique_ptr<host::ModuleInstance> instance = host::ModuleInstance::create(*library, settings);
  if (!instance)
    return report.fail("refuses to be created by a host that offers everything", whereText(context));
  checkRecord(context, report, *instance);
  checkPinDeclarations(context, report, *instance);
}

}  // namespace validate
