// Times analyze_and_resolve_player_vars over 6 and 60 player-variables
// copies of 4,000 lines each, with every conflict answered "1", beside the
// time to merely read and split the same copies into lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base_script.h"
#include "common/console.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "merge/change_analysis.h"
#include "merge/player_vars_copies.h"
#include "support/temp_dir.h"

namespace {

constexpr int LINES = 4000;
constexpr int REPEATS = 7;

std::string param_line(int key, const std::string& value) {
  return "    Param(\"player_setting_" + std::to_string(key) + "\", " + value + "); // tuning value\n";
}

std::string base_text() {
  std::string text = "// player variables\n";
  for (int i = 1; i < LINES; ++i) text += param_line(i, std::to_string(i) + ".0");
  return text;
}

// Copy `mod`: every line a parameter; ten keys changed alike by all, five
// keys set to the mod's own value (conflicts) and forty keys of its own.
std::string copy_text(int mod) {
  std::string text = "// mod " + std::to_string(mod) + "\n";
  for (int i = 1; i < LINES; ++i) {
    std::string value = std::to_string(i) + ".0";
    if (i % 400 == 0) value = "99.0";
    if (i % 800 == 1) value = std::to_string(mod) + ".5";
    if (i % 100 == mod % 100 && mod % 100 > 5) value = std::to_string(mod) + ".25";
    text += param_line(i, value);
  }
  return text;
}

void write_copies(int count) {
  std::filesystem::remove_all(TEMP_DIR);
  std::filesystem::create_directories(TEMP_DIR);
  for (int mod = 0; mod < count; ++mod) {
    write_file(TEMP_DIR / ("mod_" + std::to_string(mod) + ".zip.PLAYER_VARS.scr"), copy_text(mod));
  }
}

// Best of REPEATS runs of `work`, in milliseconds.
double best_ms(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < REPEATS; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

std::size_t read_and_split_all() {
  std::size_t lines = 0;
  for (const auto& copy : list_player_vars_copies(TEMP_DIR)) lines += split_copy_text(read_copy_text(copy)).size();
  return lines;
}

struct Figures {
  double analysis_ms;
  double reading_ms;
  std::size_t changes;
};

Figures measure(int copies, const ScriptLines& base) {
  write_copies(copies);
  Figures figures{};
  WorkerPool pool(platform::usable_cpu_count());
  figures.analysis_ms = best_ms([&] { figures.changes = analyze_and_resolve_player_vars(base, pool).size(); });
  figures.reading_ms = best_ms([] { read_and_split_all(); });
  return figures;
}

const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

}  // namespace

int main() {
  TempDir root;
  init_folders(root.path());
  // Output is dropped and every question answered with the first option.
  ScopedConsole console(ConsoleIo{[](std::string_view) {}, [](std::string_view) {},
                                  []() -> std::optional<std::string> { return "1"; }});
  const ScriptLines base = split_base_script(base_text());
  const Figures six = measure(6, base);
  const Figures sixty = measure(60, base);
  for (const auto& [copies, figures] : {std::pair{6, six}, std::pair{60, sixty}}) {
    std::printf("%2d copies x %d lines: analysis %8.2f ms, read+split %8.2f ms, ratio %.2f, %zu changes\n", copies,
                LINES, figures.analysis_ms, figures.reading_ms, figures.analysis_ms / figures.reading_ms,
                figures.changes);
  }
  const double growth = sixty.analysis_ms / six.analysis_ms;
  const double overhead = sixty.analysis_ms / sixty.reading_ms;
  std::printf("growth 6 -> 60 copies: %.2f (must stay under 12): %s\n", growth, verdict(growth < 12));
  std::printf("analysis / read+split at 60 copies: %.2f (at most 4): %s\n", overhead, verdict(overhead <= 4));
  return 0;
}
