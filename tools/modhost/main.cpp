// modhost: loads module libraries the way the host does, shows what they declare and renders
// audio through chains of them. Errors go to stderr as one line; the exit code is 0 on
// success, 1 when something fails while running and 2 for a bad command line or bad input.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors.h"
#include "info_command.h"
#include "info_json.h"
#include "list_command.h"
#include "render_command.h"
#include "validate_command.h"
#include "version.h"

namespace {

// Describes the command line to CLI11, then passes the parsed options to the one command that was
// named. CLI11 writes straight into the bound variables, so whether the user gave an option is
// read from its count after parsing and stored in the flags ending in Given. Options that accept
// words are kept as text and converted just before the command runs. Parsing and running have
// separate try blocks, because parse errors need a hint at the right help page while command
// errors carry their own message.
constexpr char kChainHelp[] =
    "The chain: LIB [PIN=VALUE ...] [: LIB [PIN=VALUE ...] ...]\n"
    "  LIB    a path, or the short name of a module beside modhost (rescaler)\n"
    "  PIN    a label (quote it) or an index, as 'modhost info LIB' shows them\n"
    "  VALUE  volts for an audio input, a list entry by label or stored number, a number\n"
    "         for a setting, or @FILE.wav to drive an audio input with a signal\n"
    "Each module's signal outputs feed the next module's signal inputs in pin order, unless\n"
    "the next module names its own: INPUT=^OUTPUT or \"INPUT<-OUTPUT\" (quoted: the shell\n"
    "reads < itself), an input of it and an output of the module before, each by label or\n"
    "index (\"R In=^BP\", 0=^2, \"0<-2\"). --outputs picks the last module's outputs.\n"
    "Example:\n"
    "  modhost render oscillator Pitch=4 : iir_filter Cutoff=6 : reverb --seconds 4 -o out.wav";

// CLI11 would say "Could not convert: --block = x"; these say what the option wanted. Out of
// range values are left to the render's own checks, which name the range.
bool wholeText(const std::string& text, const char* end) {
  // The conversion functions leave end at the first character they did not use, so "12x" is
  // refused at the x. Empty text needs its own test, because there end equals both the start and
  // the finish.
  return !text.empty() && end == text.c_str() + text.size();
}

// A CLI11 validator accepts by returning an empty string; any other text becomes the error
// message.
const CLI::Validator kNumber(
    [](std::string& text) {
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      return wholeText(text, end) ? std::string() : "'" + text + "' is not a number";
    },
    "");

const CLI::Validator kWholeNumber(
    [](std::string& text) {
      char* end = nullptr;
      // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
      // taken for a new one.
      errno = 0;
      const long value = std::strtol(text.c_str(), &end, 10);
      if (!wholeText(text, end)) return "'" + text + "' is not a whole number";
      // Both tests are needed: where long has 64 bits, 3000000000 converts without an error but
      // does not fit an int, and where it has 32 bits only ERANGE reveals the overflow.
      if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return "'" + text + "' is out of range";
      return std::string();
    },
    "");

// --tail takes a length or the word auto.
const CLI::Validator kLengthOrAuto(
    [](std::string& text) {
      if (text == "auto") return std::string();
      char* end = nullptr;
      std::strtod(text.c_str(), &end);
      return wholeText(text, end) ? std::string() : "'" + text + "' is not a number (nor auto)";
    },
    "");

// Returns the code it is given, so a caller can report and leave main in one statement.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "modhost: %s\n", message.c_str());
  return code;
}

}  // namespace

// Subcommands and options are declared first, the first word is checked, the line is parsed, and
// then one command runs. The option structs live here because CLI11 keeps references to their
// members until parsing is done.
int main(int argc, char** argv) {
  CLI::App app{"modhost: a command-line host for the plug-in modules"};
  app.require_subcommand(1);
  app.footer("Run 'modhost COMMAND --help' for a command's options.");
  app.set_version_flag("--version", std::string(modhost::kVersionText));

  std::string infoLibrary;
  CLI::App* info = app.add_subcommand("info", "Show a module's descriptor and pin table");
  info->add_option("LIB", infoLibrary, "Module library: a path or a short name (rescaler)")->required();
  bool infoAsJson = false;
  info->add_flag("--json", infoAsJson, "Print the descriptor and the pin table as JSON");

  CLI::App* listCommand =
      app.add_subcommand("list", "Show the modules found by short name: name, generation, library");

  modhost::RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand("render", "Render audio through a module or a chain of them");
  renderCommand->footer(kChainHelp);
  // Module names, pin values and separators all arrive as plain words in one list; splitting them
  // into links is left to parseChain.
  renderCommand->add_option("CHAIN", render.chain, "Modules and their pin values, separated by ':'")
      ->required();
  renderCommand
      ->add_option("-o,--output", render.output,
                   "Output sound file, its type from its extension (- is stdout)")
      ->required();
  // The delimiter lets one word name several outputs, so "0,2" stands for two.
  renderCommand
      ->add_option("--outputs", render.outputs,
                   "The last module's outputs written to the file, one channel each, by label or index "
                   "(default: its signal outputs)")
      ->delimiter(',');
  renderCommand->add_option("-i,--input", render.input,
                            "Input sound file fed to the first module (default: silence; - is stdin)");
  // The option's pointer is kept so that its count can be read later: a length the user typed must
  // be told apart from a default of the same value.
  CLI::Option* seconds =
      renderCommand
          ->add_option("--seconds", render.seconds,
                       "Length before the tail (default: the input's length, or 5 s without input)")
          ->check(kNumber);
  CLI::Option* rate =
      renderCommand
          ->add_option("--rate", render.rate, "Sample rate in Hz (default: the input's rate, or 44100)")
          ->check(kWholeNumber);
  renderCommand->add_option("--block", render.block, "Block size in samples")
      ->capture_default_str()
      ->check(kWholeNumber);
  // Held as text because the option takes either a number or "auto". It becomes a flag or a number
  // after parsing.
  std::string tail = "0";
  renderCommand
      ->add_option("--tail", tail,
                   "Seconds rendered after the input has ended, with it static; auto: until every module "
                   "sleeps or idles")
      ->capture_default_str()
      ->check(kLengthOrAuto);
  renderCommand->add_option("--tail-max", render.tailMax, "The longest tail --tail auto renders, in seconds")
      ->capture_default_str()
      ->check(kNumber);
  CLI::Option* renderSeed = renderCommand->add_option(
      "--seed", render.seed,
      "The second the modules' clock stands at (time()); default: one picked and shown");
  CLI::Option* bits =
      renderCommand->add_option("--bits", render.bits, "Output sample format: 16, 24 or 32 (float)")
          ->capture_default_str()
          ->check(kWholeNumber);
  renderCommand->add_option(
      "--type", render.type,
      "Output file type, instead of the extension's: wav, flac, ogg, aiff, au, caf, raw, ...");
  renderCommand->add_option("--gain", render.gainDb, "Scale the output by this many dB")->check(kNumber);
  // The value may be left out, and the default text is then used in its place. The cast to int
  // drops any fraction, so the default constant has to be a whole number, and the help text
  // repeats it by hand.
  CLI::Option* normalize =
      renderCommand
          ->add_option("--normalize", render.normalizeDb,
                       "Scale the output so that its peak is at this many dBFS (without a value: -1)")
          ->expected(0, 1)
          ->default_str(std::to_string(static_cast<int>(modhost::kDefaultNormalizeDb)))
          ->check(kNumber);
  renderCommand->add_flag("--no-dither", render.noDither, "No TPDF dither on 16-bit output");
  // The word is limited to the two listed here, which is why a single comparison with "zero" is
  // enough later.
  std::string pad = "hold";
  renderCommand->add_option("--pad", pad, "After a shorter @FILE signal: hold its last sample, or zero (0 V)")
      ->capture_default_str()
      ->check(CLI::IsMember({"hold", "zero"}));
  renderCommand->add_flag("-q,--quiet", render.quiet, "Print nothing but errors: no notes, bar or summary");
  renderCommand->add_flag("-v,--verbose", render.verbose, "Add a line per module after the summary");

  modhost::ValidateOptions validate;
  CLI::App* validateCommand = app.add_subcommand(
      "validate", "Check that module libraries are safe to load and behave as a host needs");
  validateCommand->add_option("LIB", validate.libraries, "Module libraries: paths or short names");
  CLI::Option* seed =
      validateCommand->add_option("--seed", validate.seed, "Seed of every random choice (replays a run)");
  validateCommand->add_option("--strictness", validate.strictness, "1 (quick) to 10 (thorough)")
      ->capture_default_str()
      ->check(kWholeNumber);
  validateCommand->add_option("--json", validate.json, "Write every result and figure to this JSON file");
  validateCommand->add_option(
      "--compare", validate.compare,
      "Another build to render alike: a library, or a directory holding one per module");
  validateCommand->add_option("--check", validate.checks, "Run only this check (repeatable)");
  validateCommand->add_flag("--list", validate.list, "Name the checks and say what each does");

  // CLI11 would only say that a command is missing.
  const auto named = [&](CLI::App* command) { return command->check_name(argv[1]); };
  // A first word that starts with a dash, such as --help or --version, is left to the parser. So
  // is an empty command line, which fails there because a subcommand is required.
  if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(named).empty())
    return fail(modhost::kExitUsage,
                std::string("unknown command '") + argv[1] + "' (commands: info, list, render, validate)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The help requests derive from ParseError, so they must be caught before it; exit prints the
    // help text and gives the success code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A request for the version also arrives as a ParseError, but with code 0, and must be printed
    // rather than reported as a mistake.
    if (e.get_exit_code() == 0) return app.exit(e);
    // A subcommand counts as parsed once its name has been read, even if a later option was wrong,
    // so a bad render option points to the help of render. If none was reached, the general help
    // is named.
    const std::string help = renderCommand->parsed()     ? "modhost render --help"
                             : info->parsed()            ? "modhost info --help"
                             : listCommand->parsed()     ? "modhost list --help"
                             : validateCommand->parsed() ? "modhost validate --help"
                                                         : "modhost --help";
    return fail(modhost::kExitUsage, std::string(e.what()) + " (see " + help + ")");
  }

  try {
    if (info->parsed()) return infoAsJson ? modhost::infoJson(infoLibrary) : modhost::info(infoLibrary);
    if (listCommand->parsed()) return modhost::list();
    if (validateCommand->parsed()) {
      // The count separates a seed the user asked for from the value the struct started with.
      validate.seedGiven = seed->count() > 0;
      return modhost::validate(validate);
    }
    // Exactly one subcommand is required and the other three have returned by now, so what remains
    // is render.
    render.secondsGiven = seconds->count() > 0;
    render.rateGiven = rate->count() > 0;
    render.seedGiven = renderSeed->count() > 0;
    render.tailAuto = tail == "auto";
    // The validator has already made sure that the whole text is a number, so the end pointer is
    // not needed. With "auto" the struct's own value stays untouched.
    if (!render.tailAuto) render.tail = std::strtod(tail.c_str(), nullptr);
    render.bitsGiven = bits->count() > 0;
    render.normalize = normalize->count() > 0;
    render.padZero = pad == "zero";
    return modhost::render(render);
  } catch (const modhost::UsageError& e) {
    // UsageError is caught ahead of std::exception, its base, or a bad command line would end with
    // code 1 instead of 2.
    return fail(modhost::kExitUsage, e.what());
  } catch (const std::exception& e) {
    return fail(modhost::kExitFailure, e.what());
  }
}
