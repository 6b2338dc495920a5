/*
 * Opens a ZIP archive from its own copy of the bytes and hands out whole entries by name.
 * FromMemory returns either a fully opened archive or null, so the other methods use the zip
 * handle without testing it. Lookup and reading share that one handle, hence each holds the mutex
 * from the name search to the end.
 */
#include "platform/ui/ResourceArchive.h"

#include <zip.h>

#include <mutex>
#include <vector>

#include "platform/text.h"

struct ResourceArchive::Impl {
  // The open archive reads straight from this buffer, so it must stay unchanged until the handle
  // is discarded.
  std::vector<unsigned char> bytes;
  zip_t* zip = nullptr;
  std::mutex mutex;  // a zip_t is not safe for concurrent reads
};

std::wstring NormaliseResourceName(const std::wstring& name) {
  std::wstring n = name;
  for (auto& c : n)
    if (c == L'\\') c = L'/';
  while (n.rfind(L"./", 0) == 0) n.erase(0, 2);
  while (!n.empty() && n[0] == L'/') n.erase(0, 1);
  return n;
}

std::shared_ptr<ResourceArchive> ResourceArchive::FromMemory(const void* data, size_t size,
                                                             const std::wstring& password) {
  if (!data || size == 0) return nullptr;
  std::shared_ptr<ResourceArchive> archive(new ResourceArchive);
  archive->impl_ = std::make_unique<Impl>();
  auto& impl = *archive->impl_;
  impl.bytes.assign(static_cast<const unsigned char*>(data),
                    static_cast<const unsigned char*>(data) + size);
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays owned by impl.bytes.
  zip_source_t* source = zip_source_buffer_create(impl.bytes.data(), impl.bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return nullptr;
  }
  impl.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!impl.zip) {
    // Only a successful open takes over the source; after a failure it must be freed here.
    zip_source_free(source);
    return nullptr;
  }
  if (!password.empty()) zip_set_default_password(impl.zip, text::ToUtf8(password).c_str());
  return archive;
}

ResourceArchive::~ResourceArchive() {
  if (impl_ && impl_->zip) zip_discard(impl_->zip);
}

std::optional<std::string> ResourceArchive::Read(const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::string n = text::ToUtf8(NormaliseResourceName(name));
  zip_int64_t index = zip_name_locate(impl_->zip, n.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  if (zip_stat_index(impl_->zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  // The limit is 64 MiB, or 67108864 bytes, tested before memory of the stated size is allocated.
  if (st.size > 64u * 1024 * 1024) return std::nullopt;
  zip_file_t* file = zip_fopen_index(impl_->zip, index, 0);
  if (!file) return std::nullopt;
  std::string out(st.size, '\0');
  zip_int64_t got = out.empty() ? 0 : zip_fread(file, out.data(), out.size());
  // Reading on to the end makes the library compare the checksum: classic zip encryption
  // lets about one wrong password in 256 through its header check, and yields garbage.
  char past = 0;
  const zip_int64_t tail = got < 0 ? -1 : zip_fread(file, &past, 1);
  zip_fclose(file);
  // An empty entry passes with got and tail both 0 and gives an empty string, not nullopt.
  if (got < 0 || zip_uint64_t(got) != st.size || tail != 0) return std::nullopt;
  return out;
}

bool ResourceArchive::Contains(const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::string n = text::ToUtf8(NormaliseResourceName(name));
  return zip_name_locate(impl_->zip, n.c_str(), ZIP_FL_NOCASE) >= 0;
}
