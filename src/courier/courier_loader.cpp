/*
 * Prepares a courier list for use, either in the caller's thread or on one background thread. That
 * thread stores the result in loaded_, then sets ready_, then signals; get() joins it before
 * handing loaded_ out, so no lock guards the result. Entries, texts and index share one numbering,
 * which lets a hit in the index lead back to the bytes of the list.
 */
#include "courier/courier_loader.h"

#include <glib.h>

#include "base/small_file.h"

namespace vesk {
namespace {

// Enough for the first line of any courier list worth the name.
constexpr std::size_t kFirstLineBytes = 64 * 1024;

}  // namespace

LoadedCouriers load_couriers(const std::filesystem::path& directory) {
    LoadedCouriers loaded;
    auto list = std::make_shared<CourierList>();
    try {
        // The list is filled in place, so entries read before a throw survive. The exception is
        // stored because one that left the thread's function would end the program.
        read_courier_file(directory, *list);
    } catch (...) {
        loaded.failure = std::current_exception();
    }
    bool shown_as_read = list->encoding == TextEncoding::Utf8;
    // A single invalid entry stops the check and sends the whole list through decoding.
    for (std::size_t i = 0; shown_as_read && i < list->entries.size(); ++i) {
        const std::string_view entry = list->entries[i];
        shown_as_read = g_utf8_validate(entry.data(), static_cast<gssize>(entry.size()), nullptr);
    }
    // The aliasing pointer below shares ownership of the whole list, so the entries live as long
    // as the texts do.
    if (shown_as_read) {
        // The texts are the entries themselves, kept once.
        loaded.texts = std::shared_ptr<const CourierEntries>(list, &list->entries);
    } else {
        auto texts = std::make_shared<CourierEntries>();
        for (const std::string_view entry : list->entries)
            texts->push_back(entry_display_text(*list, entry));
        texts->shrink_to_fit();
        loaded.texts = std::move(texts);
    }
    loaded.list = std::move(list);
    loaded.index = std::make_shared<CompletionIndex>(loaded.texts);
    return loaded;
}

std::string courier_query_bytes(const LoadedCouriers& couriers, std::string_view text) {
    if (couriers.index)
        if (const auto position = couriers.index->find(text))
            return std::string(couriers.list->entries[*position]);
    return to_list_encoding(*couriers.list, text);
}

std::string first_courier_text(const std::filesystem::path& directory) {
    const SmallFile head = read_small_file((directory / "com.txt").string(), kFirstLineBytes);
    // A file over the limit will do here, as only its first line matters.
    if (head.status != SmallFile::Status::read && head.status != SmallFile::Status::too_large)
        return {};
    const CourierList first =
        first_courier_entry(head.bytes, head.status == SmallFile::Status::read);
    return first.entries.empty() ? std::string() : entry_display_text(first, first.entries[0]);
}

CourierLoader::CourierLoader() {
    load_ended_.connect([this] { signal_ready_.emit(); });
}

CourierLoader::~CourierLoader() {
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();
}

void CourierLoader::start(const std::filesystem::path& directory) {
    std::call_once(started_, [&] {
        // The directory is captured by copy, as the caller's reference may be gone before the
        // thread reads it.
        thread_ = std::thread([this, directory] {
            loaded_ = load_couriers(directory);
            ready_ = true;
            load_ended_.emit();
        });
    });
}

const LoadedCouriers& CourierLoader::get(const std::filesystem::path& directory) {
    start(directory);
    if (thread_.joinable()) thread_.join();
    return loaded_;
}

}  // namespace vesk
