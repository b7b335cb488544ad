#include "intake/nested_container.h"

#include <exception>
#include <optional>
#include <string_view>

#include "common/path_text.h"
#include "intake/archive.h"
#include "intake/member_extraction.h"
#include "intake/working_copy_file.h"

namespace {

// How the nested container is named in messages, the same however it is
// opened.
std::string label_of(const ArchiveItemJob& job, const std::string& pak_name) {
  return "'" + pak_name + "' in '" + path_text(job.item_path) + "'";
}

// Reads the member through, checking it, into `sink`.
void read_through(ArchiveItemJob& job, const std::string& pak_name, StepProgress& progress, const ChunkSink& sink) {
  MemberRead(job, *job.outer, job.type, pak_name, progress, archive_decoding_memory(*job.outer, job.type)).into(sink);
  progress.end();
}

void open_in_place(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name, ByteRange range,
                   StepProgress& progress, ItemPlan& plan) {
  try {
    job->nested.emplace(open_zip_in_place(*job->outer, range, label_of(*job, pak_name)));
  } catch (const std::exception&) {
    read_through(*job, pak_name, progress, [](std::string_view) {});
    throw;
  }
  read_through_member(job, *job->outer, job->type, pak_name,
                      add_worker_step(plan, StepKind::nested_read_through, pak_name));
}

// The staging file's name means nothing to the player: a disk that fails it
// is told as failing the container, named as the item's lines name it.
void unpack(ArchiveItemJob& job, const std::string& pak_name, StepProgress& progress) {
  job.nested_file = job.stem;
  job.nested_file += ".pak";
  try {
    write_working_copy(job.nested_file, [&](const ChunkSink& sink) { read_through(job, pak_name, progress, sink); });
  } catch (const StorageFailure& e) {
    throw StorageFailure("cannot unpack " + label_of(job, pak_name) + " into the working folder: " +
                             e.cause().message(),
                         e.cause());
  }
  job.nested.emplace(open_zip_file(job.nested_file, label_of(job, pak_name)));
}

}  // namespace

void open_nested_container(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name,
                           StepProgress& progress, ItemPlan& plan) {
  if (const std::optional<ByteRange> range = member_in_place(*job->outer, job->type, pak_name)) {
    open_in_place(job, pak_name, *range, progress, plan);
    return;
  }
  unpack(*job, pak_name, progress);
}
