#pragma once
// Keeping the parcel store within its bounds (parcel_store.h: kMostParcels,
// kStoreDataMaxBytes) and giving the room it frees back to the disk.

#include <cstdint>

namespace vesk::store {

class Database;

/// Lets the connection's SQL ask vesk_final_state(code): whether a state is delivered or
/// returned, by the store's own rule (final_state).
void define_store_functions(Database& db);

/// Within the current transaction, drops the pages larger than kept pages are, as an earlier
/// vesk kept them (reading every page's length: once, when the store is opened).
void drop_large_pages(Database& db);

/// Within the current transaction, drops what the store holds past its bounds: parcels past
/// kMostParcels whole, then pages while the file holds more than kStoreDataMaxBytes, then
/// whole parcels. The longest unchecked go first, delivered ones before the others; never the
/// parcel `keep` (0 for none).
void drop_beyond_bounds(Database& db, std::int64_t keep);

/// Whether the store holds more than its bounds allow, or a page larger than kept pages are.
bool beyond_bounds(Database& db);

/// Hands the file's free pages back to the disk when they come to more than `slack` bytes.
void give_back_free_space(Database& db, std::int64_t slack);

}  // namespace vesk::store
