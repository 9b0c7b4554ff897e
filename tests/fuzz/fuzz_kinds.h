#pragma once

// The first byte of a fuzzer input picks the parser; the rest is its input.
enum class FuzzKind : unsigned char {
    PropertyList = 0,     // XML or binary property list
    KeyedArchive = 1,     // a keyed archive as the task list is stored
    GzipBody = 2,         // a reply body with Content-Encoding: gzip
    DeflateBody = 3,      // ... deflate (zlib or raw)
    ResumeData = 4,       // a download's resume data
    SetCookie = 5,        // Set-Cookie header values
    FolderPage = 6,       // one page of a folder-structure reply
    FileCache = 7,        // the file cache service's saved folder listings
    ExtractReply = 8,     // a cloud extraction reply (status, push, listing, submit)
    ListingReply = 9,     // a listing reply read straight from its bytes, against its parsed array
    Count = 10,
};
