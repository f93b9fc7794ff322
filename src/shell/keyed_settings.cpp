#include "shell/keyed_settings.h"

#include <exception>
#include <utility>

namespace vesk {

KeyedSettingsReader::KeyedSettingsReader() {
    read_ended_.connect(sigc::mem_fun(*this, &KeyedSettingsReader::hand_over_one));
}

KeyedSettingsReader::~KeyedSettingsReader() {
    for (auto& read : reads_) read.thread.join();
}

void KeyedSettingsReader::read(std::string path, Done done) {
    // For a query: the keys of the interface it is for, and no other.
    auto file_only = read_settings(path, KeyringKeys::left_out, KeyringRows::chosen);
    if (!file_only.keys_left_in_keyring) {
        done(std::move(file_only));
        return;
    }
    std::lock_guard lock(mutex_);
    auto& read = reads_.emplace_back();
    read.done = std::move(done);
    read.thread = std::thread([this, &read, path = std::move(path)] {
        SettingsRead result;
        try {
            result = read_settings(path, KeyringKeys::asked, KeyringRows::chosen);
        } catch (const std::exception& error) {
            result.problem = error.what();
        }
        {
            std::lock_guard lock(mutex_);
            read.result = std::move(result);
        }
        read_ended_.emit();
    });
}

// One emission for each read that ended: the callback of one may throw, to the window's
// error handler, and the others still come.
void KeyedSettingsReader::hand_over_one() {
    std::unique_lock lock(mutex_);
    for (auto read = reads_.begin(); read != reads_.end(); ++read) {
        if (!read->result) continue;
        read->thread.join();
        SettingsRead result = std::move(*read->result);
        Done done = std::move(read->done);
        reads_.erase(read);
        lock.unlock();
        done(std::move(result));
        return;
    }
}

}  // namespace vesk
