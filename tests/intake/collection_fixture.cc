#include "intake/collection_fixture.h"

#include <optional>

#include "common/console.h"
#include "common/types.h"
#include "folders.h"
#include "intake/mod_collection.h"

void CollectionTest::SetUp() {
  init_folders(base.path());
  std::filesystem::create_directories(MODS_DIR);
  other_files_map.clear();
}

void CollectionTest::TearDown() { other_files_map.clear(); }

bool CollectionTest::collect() {
  ScopedConsole console(ConsoleIo{[this](std::string_view text) { transcript += text; },
                                  [](std::string_view) {},
                                  []() -> std::optional<std::string> { return std::nullopt; }});
  return extract_mods();
}

std::map<std::string, std::string> CollectionTest::working_copies() const {
  std::map<std::string, std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(TEMP_DIR)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    copies[path_text(entry.path().filename())] = read_file(entry.path());
  }
  return copies;
}

std::map<std::string, std::vector<std::pair<std::string, std::string>>> CollectionTest::registry() const {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> result;
  for (const auto& [member_path, sources] : other_files_map) {
    for (const FileSource& source : sources) {
      EXPECT_EQ(source.temp_path.parent_path(), TEMP_DIR);
      result[member_path].emplace_back(source.source, path_text(source.temp_path.filename()));
    }
  }
  return result;
}

std::filesystem::path CollectionTest::mods() const { return MODS_DIR; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
