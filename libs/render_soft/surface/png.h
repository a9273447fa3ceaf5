// Writing a pixmap as a PNG file, for diagnostic dumps. The bytes are written as they are:
// premultiplied pixels are not converted to straight alpha, so translucent pixels look darker
// than they are in other viewers.
//
//   std::expected<void, std::string> r = pelm::soft::save_png("/tmp/x/frame.png", pixmap);
//   if (!r) log(r.error());   // "/tmp/x/frame.png: No such file or directory"
//
// The file is written to a private temporary sibling (created exclusively, never through a
// symbolic link), synced and renamed over the target, so a crash never leaves a torn file and a
// link at the target is replaced, not followed.
#pragma once

#include <expected>
#include <string>

#include "raster/pixmap.h"

namespace pelm::soft {

// Fails with the path, ": " and the error's text.
std::expected<void, std::string> save_png(const std::string& path, const raster::Pixmap& pixmap);

}  // namespace pelm::soft
