#include "shell/result_view_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gdkmm/cursor.h>
#include <gdkmm/display.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/file_descriptor.h"
#include "base/messages.h"
#include "courier/courier_list.h"

namespace vesk {
namespace {

// GTK hides the pointer at the first key typed and shows the busy shape while a query runs.
// Xlib loads the cursor library the first time a shape is made; made on the main thread
// while the module loads, that would wait for the loading thread to finish.
void make_pointer_shapes() {
    const auto display = Gdk::Display::get_default();
    if (!display) return;
    // GDK keeps the shapes it made for the display, so these are reused.
    static const auto blank = Gdk::Cursor::create(display, Gdk::BLANK_CURSOR);
    static const auto busy = Gdk::Cursor::create(display, "progress");
    static const auto text = Gdk::Cursor::create(display, "text");
}

[[noreturn]] void refuse_module(const std::string& why) {
    throw std::runtime_error(why);
}

bool read_exactly(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The end of the part [offset, offset + count * size) of the file; past any file when the
// numbers overflow.
std::uint64_t end_of(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    if (size != 0 && count > (UINT64_MAX - offset) / size) return UINT64_MAX;
    return offset + count * size;
}

// Opens the module without waiting, and only when it is a regular file: the dynamic
// loader's open() of a FIFO waits for a writer for good, holding the loader's lock, which
// every new thread of the program needs too. Returns the descriptor.
int open_module(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        refuse_module(messages::module_not_opened(path.string(), errno));
    if (!S_ISREG(info.st_mode)) refuse_module(messages::module_not_regular(path.string()));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) refuse_module(messages::module_not_opened(path.string(), errno));
    return fd;
}

// Makes sure the loader will find a whole shared object in the open module `fd`: it maps
// whatever the headers name, so a cut file dies on the first page past its end (SIGBUS)
// before any error can be given.
void check_shared_object(const std::filesystem::path& path, int fd) {
    struct stat info {};
    // It may have been replaced since it was looked at: what counts is what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        refuse_module(messages::module_not_regular(path.string()));
    const auto size = static_cast<std::uint64_t>(info.st_size);

    ElfW(Ehdr) header{};
    if (!read_exactly(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        (header.e_shnum != 0 && header.e_shentsize != sizeof(ElfW(Shdr))))
        refuse_module(messages::module_not_shared_object(path.string()));

    // Everything the headers name must lie inside the file: the header tables themselves,
    // each segment the loader maps and each section with bytes in the file.
    const std::uint64_t program_end = end_of(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)));
    const std::uint64_t section_end = end_of(header.e_shoff, header.e_shnum, sizeof(ElfW(Shdr)));
    if (program_end > size || section_end > size)
        refuse_module(messages::module_cut_short(path.string()));
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!read_exactly(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff) ||
        !read_exactly(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff))
        refuse_module(messages::module_cut_short(path.string()));
    for (const auto& segment : segments) {
        const std::uint64_t end = end_of(segment.p_offset, 1, segment.p_filesz);
        if (end > size) refuse_module(messages::module_cut_short(path.string()));
    }
    for (const auto& section : sections) {
        if (section.sh_type == SHT_NOBITS) continue;
        const std::uint64_t end = end_of(section.sh_offset, 1, section.sh_size);
        if (end > size) refuse_module(messages::module_cut_short(path.string()));
    }
}

}  // namespace

ResultViewLoader::ResultViewLoader(std::filesystem::path module_path)
    : module_path_(std::move(module_path)) {
    load_ended_.connect([this] { signal_loaded_.emit(); });
}

ResultViewLoader::~ResultViewLoader() {
    if (thread_.joinable()) thread_.join();
}

void ResultViewLoader::start() {
    std::call_once(started_, [this] {
        make_pointer_shapes();
        thread_ = std::thread([this] {
            load();
            loaded_ = true;
            load_ended_.emit();
        });
    });
}

const ResultViewModule& ResultViewLoader::get() {
    start();
    if (thread_.joinable()) thread_.join();
    if (!module_) throw std::runtime_error(problem_);
    return *module_;
}

void ResultViewLoader::load() {
    if (module_path_.empty()) {
        try {
            module_path_ = result_view_module_path();
        } catch (const std::exception& e) {
            problem_ = messages::result_view_unusable(e.what());
            return;
        }
    }
    std::optional<FileDescriptor> file;
    try {
        file.emplace(open_module(module_path_));
        check_shared_object(module_path_, file->get());
    } catch (const std::exception& e) {
        problem_ = messages::result_view_unusable(e.what());
        return;
    }
    // By its path, not through the open file: the loader knows a loaded object by the name
    // it was given, and /proc/self/fd/N names another file once N is reused. Never unloaded:
    // the web engine cannot be.
    void* handle = dlopen(module_path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        problem_ = messages::result_view_unusable(dlerror());
        return;
    }
    auto entry = reinterpret_cast<ResultViewModuleEntry>(dlsym(handle, kResultViewModuleEntry));
    const ResultViewModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kResultViewModuleVersion) {
        problem_ = messages::not_the_result_view_module(module_path_.string());
        return;
    }
    // Whether WebKit's sandbox can run here is found by starting bubblewrap once, which takes
    // milliseconds that the first view would otherwise spend on the main thread.
    module->web_sandbox_problem();
    module_ = module;
}

std::filesystem::path result_view_module_path() {
    return executable_directory() / kResultViewModuleFile;
}

}  // namespace vesk
