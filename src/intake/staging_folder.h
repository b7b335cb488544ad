// The folder inside the working folder where workers make working copies
// ahead of the walk, and unpack nested containers, before the walk gives the
// copies their names. Its name is one no working copy can take
// (own_folder_path()), and it is gone before the collection ends, on every
// way out, so neither the player-variables check nor the analysis sees it.
#pragma once

#include <cstddef>
#include <filesystem>

class StagingFolder {
 public:
  // Creates the folder "staging" in the working folder. Throws
  // std::filesystem_error when it cannot.
  StagingFolder();
  // Removes the folder with everything in it, unless remove() has; a failure
  // goes unreported, since the working folder goes at the end of the run.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Removes the folder with everything in it. Throws std::filesystem_error
  // when it cannot.
  void remove();

  // Where item `number` of the walk keeps its files: staged copies add
  // "-N" to it, an unpacked nested container ".pak".
  std::filesystem::path item_stem(std::size_t number) const;

 private:
  std::filesystem::path path_;
  bool removed_ = false;
};
