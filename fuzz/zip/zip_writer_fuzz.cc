// Members of fuzzed sizes, contents, names and time stamps (descriptions.h)
// through the program's ZIP writer, once with one worker and once with
// several. The two archives are the same bytes. Walked by the tests' layout
// checker (support/zip_check.h), which inflates every member with zlib and
// checks its CRC and sizes, the archive holds exactly the members whose time
// stamp the MS-DOS fields can hold, in the order added, with their names,
// contents and time stamps; the program's own reader lists them the same and
// reads each name as the last member so called holds it. A member whose time
// stamp does not fit is refused when it is added, and the writer goes on;
// every member added is announced as written once, in order, its progress
// reaching its size.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "descriptions.h"
#include "input_file.h"
#include "property.h"
#include "reference_utf8.h"
#include "support/zip_check.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace {

// A member as the archive must hold it.
struct ExpectedMember {
  std::string name;
  std::string content;
  std::uint32_t dos_date_time = 0;
};

// A member name as the program makes them: valid UTF-8, without NUL or
// backslash, never empty.
std::string member_name(const std::string& raw) {
  std::string name = reference_decode_lossy(raw);
  std::erase_if(name, [](char c) { return c == '\0' || c == '\\'; });
  return name.empty() ? "member" : name;
}

// The MS-DOS date (high half) and time (low half) of `when` in local time,
// to the even second below; nothing outside 1980 to 2107.
std::optional<std::uint32_t> dos_stamp(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const int second = std::min(local.tm_sec, 59);
  const auto time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  return date << 16 | time;
}

// The files that members added as files come from, one per member.
const InputFile& member_file(std::size_t index) {
  static std::vector<std::unique_ptr<InputFile>> files;
  while (files.size() <= index) files.push_back(std::make_unique<InputFile>(".member" + std::to_string(files.size())));
  return *files[index];
}

void prepare_file(std::size_t index, const std::string& content, std::time_t when) {
  const InputFile& file = member_file(index);
  file.write(content);
  const timespec times[2] = {{when, 0}, {when, 0}};
  require(utimensat(AT_FDCWD, file.path().c_str(), times, 0) == 0, "a member file takes its time stamp");
}

// What the writer tells about the members, in the order it tells it.
struct Notices {
  std::vector<std::size_t> written;  // member numbers
  std::vector<std::uint64_t> done;   // per member: the progress last told
  bool progress_went_back = false;
};

zip::MemberNotices notices_for(Notices& heard, std::size_t index) {
  return {[&heard, index] { heard.written.push_back(index); },
          [&heard, index](std::uint64_t done, std::uint64_t total) {
            heard.progress_went_back |= done < heard.done[index] || done > total;
            heard.done[index] = done;
          }};
}

// Adds member `index`, requiring that it is refused exactly when its time
// stamp does not fit; true when it was added.
bool add_member(zip::Writer& writer, const WriterMemberDescription& member, std::size_t index,
                const std::string& content, Notices& heard) {
  const bool fits = dos_stamp(member.when).has_value();
  try {
    if (member.from_file) {
      writer.add_file(member_name(member.name), member_file(index).path(), notices_for(heard, index));
    } else {
      writer.add_bytes(member_name(member.name), content, member.when, notices_for(heard, index));
    }
  } catch (const std::exception& e) {
    require(!fits, "a member whose time stamp fits is added", [&] { return e.what(); });
    return false;
  }
  require(fits, "a member whose time stamp does not fit is refused");
  return true;
}

void write_archive(const WriterDescription& description, const std::vector<std::string>& contents,
                   const InputFile& output, std::size_t workers) {
  WorkerPool pool(workers);
  zip::Writer writer(output.path(), pool);
  Notices heard;
  heard.done.resize(contents.size());
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < description.members.size(); ++i) {
    if (add_member(writer, description.members[i], i, contents[i], heard)) added.push_back(i);
  }
  writer.close();
  require(heard.written == added, "every member added is announced as written once, in order");
  require(!heard.progress_went_back, "a member's progress only grows, up to its size");
  for (const std::size_t i : added) {
    require(heard.done[i] == contents[i].size(), "a member's progress reaches its size");
  }
}

std::string file_bytes(const InputFile& file) {
  std::ifstream in(file.path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check_walked(const InputFile& archive, const std::vector<ExpectedMember>& expected) {
  WalkedZip walked;
  try {
    walked = walk_zip(archive.path());
  } catch (const std::exception& e) {
    property_failed("the archive has the layout of the program's containers", e.what());
  }
  require(walked.members.size() == expected.size(), "the archive holds the members added");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const WalkedMember& member = walked.members[i];
    const auto detail = [&] { return shown(expected[i].name) + " as " + shown(member.name); };
    require(member.name == expected[i].name, "a member keeps its name", detail);
    require(member.content == expected[i].content, "a member inflates to its content", detail);
    require(member.dos_date_time == expected[i].dos_date_time, "a member keeps its time stamp", detail);
  }
}

void check_read(const InputFile& archive, const std::vector<ExpectedMember>& expected) {
  const zip::Reader reader = zip::Reader::open_file(archive.path());
  std::vector<std::string> names;
  for (const ExpectedMember& member : expected) names.push_back(member.name);
  require(reader.names() == names, "the program's reader lists the members added");
  for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
    const auto last = std::find_if(expected.rbegin(), expected.rend(),
                                   [&](const ExpectedMember& member) { return member.name == name; });
    require(reader.read(name) == last->content, "the program's reader reads a member's content",
            [&] { return shown(name); });
  }
}

std::vector<ExpectedMember> expected_members(const WriterDescription& description,
                                             const std::vector<std::string>& contents) {
  std::vector<ExpectedMember> expected;
  for (std::size_t i = 0; i < description.members.size(); ++i) {
    const WriterMemberDescription& member = description.members[i];
    const std::optional<std::uint32_t> stamp = dos_stamp(member.when);
    if (stamp) expected.push_back({member_name(member.name), contents[i], *stamp});
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WriterDescription description =
      read_writer_input(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < description.members.size(); ++i) {
    const WriterMemberDescription& member = description.members[i];
    contents.push_back(content_of(member.content));
    if (member.from_file) prepare_file(i, contents[i], member.when);
  }
  static const InputFile one(".one.zip"), several(".several.zip");
  write_archive(description, contents, one, 1);
  write_archive(description, contents, several, description.workers);
  require(file_bytes(one) == file_bytes(several), "one worker and several write the same bytes");
  const std::vector<ExpectedMember> expected = expected_members(description, contents);
  check_walked(one, expected);
  check_read(one, expected);
  return 0;
}
