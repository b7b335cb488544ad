#include "intake/zip_reader.h"
#include <stdexcept>
struct ZipReader::State {};
ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;
ZipReader ZipReader::open_file(const std::filesystem::path&) { throw std::runtime_error("zip reader is not built yet"); }
ZipReader ZipReader::open_bytes(std::string) { throw std::runtime_error("zip reader is not built yet"); }
const std::vector<std::string>& ZipReader::names() const { static std::vector<std::string> none; return none; }
std::string ZipReader::read(std::string_view) { return {}; }
void ZipReader::copy_to(std::string_view, const ChunkSink&) {}
