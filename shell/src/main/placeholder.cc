// Keeps the static libraries non-empty while a folder has no sources yet.
namespace tovemark { int placeholder_symbol = 0; }
