// Image files: recognising, checking and preparing PNG and JPEG files for the canvas, and the
// small services other parts of the editor need about images (pixel sizes without decoding, PNG
// previews, asset names, the image layer that placing creates).
//
//   auto p = prepare(std::move(file_bytes));         // std::expected<Prepared, std::string>
//   if (p) store(p->path, p->bytes);                 // "Assets/<32 hex digits>.png" or ".jpg"
//   sniff(bytes);                                    // ImageKind::Png, ... or nothing
//   auto preview = preview_png(bytes, 512);          // a PNG at most 512 pixels a side
//   doc::Element layer = element(doc::Id{1}, p->path, name_for(file), p->width, p->height);
//
// `prepare` stores a file unchanged when the canvas can draw it at its size (at most 16,384 pixels
// a side). A larger image is colour-converted to sRGB, reduced with an alpha-weighted box average
// and re-encoded as PNG, with a warning naming both sizes. The asset path names the SHA-256 of the
// bytes that will be stored, so importing the same image twice lands in the same asset file.
// Every decode passes the pixel limit of 268,435,456 (2^28), checked before any pixel buffer
// exists. Every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "doc/model/paint.h"
#include "media/mip/bytes.h"

namespace pelm::editor::import {

// Image formats recognised by their magic bytes. Only PNG and JPEG are imported.
enum class ImageKind : uint8_t { Png, Jpeg, Webp, Gif, Tiff, Heic, Bmp };

// The file extension of a kind: "png", "jpg", "webp", "gif", "tiff", "heic", "bmp".
std::string_view extension(ImageKind kind);

// The largest image any import reads, in pixels (width x height).
inline constexpr uint64_t IMPORT_PIXEL_LIMIT = 268'435'456;
// The longest side the canvas draws; larger images are scaled down to it.
inline constexpr uint32_t MAX_SIDE = 16'384;

// What `prepare` gives: the bytes to store and where to store them.
struct Prepared {
  std::vector<uint8_t> bytes;         // the input file unchanged, or a new PNG
  std::string path;                   // "Assets/" + content_hash(bytes) + "." + extension
  std::vector<std::string> warnings;  // texts for the user, in order
  uint32_t width = 0;                 // of the stored image, upright
  uint32_t height = 0;
  ImageKind kind = ImageKind::Png;  // of `bytes`: PNG or JPEG
  friend bool operator==(const Prepared&, const Prepared&) = default;
};

// A PNG preview with its size.
struct Preview {
  std::vector<uint8_t> png;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Preview&, const Preview&) = default;
};

// The kind named by the magic bytes, or nothing (also for inputs of 0 or 1 byte).
//   sniff({0xFF, 0xD8, 0xFF, 0xE0}) == ImageKind::Jpeg
std::optional<ImageKind> sniff(std::span<const uint8_t> bytes);

// Checks and prepares a PNG or JPEG file for storing as a project asset. Errors:
//   "not a PNG or JPEG image"
//   "the image is too large to import (more than 268 megapixels)"
//   "the image cannot be read (<decoder message>)"
//   "png: <encoder message>"
std::expected<Prepared, std::string> prepare(std::vector<uint8_t> bytes);

// The upright pixel size without decoding pixels and without a pixel limit; for a JPEG whose
// header the decoder refuses, the size in its first frame header. Nothing for anything else.
std::optional<std::pair<uint32_t, uint32_t>> size_of(std::span<const uint8_t> bytes);

// Width and height of the first JPEG frame header (as stored, not turned), or nothing.
std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::span<const uint8_t> bytes);

// A PNG of the image, colour-converted to sRGB and reduced so its longer side is at most
// `longest` pixels (0 counts as 1); never enlarged.
//   preview_png(bytes_1000x500, 200)->width == 200
std::expected<Preview, std::string> preview_png(std::span<const uint8_t> bytes, uint32_t longest);

// A PNG of straight 8-bit RGBA pixels (width x height x 4 bytes), or "png: <message>".
std::expected<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba,
                                                            uint32_t width, uint32_t height);

// Reduces (or, for a larger target, repeats) straight RGBA pixels of width x height to
// target_width x target_height. Each target pixel averages its source box; colours are weighted
// by alpha, so transparent pixels do not darken edges. Sums are 64-bit, so any box within the
// pixel limit is exact. Sizes of 0, or a buffer shorter than width x height x 4, give a target of
// transparent black.
media::Bytes downscale(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                       uint32_t target_width, uint32_t target_height);

// The first 16 bytes of the SHA-256 of the bytes as 32 lower-case hexadecimal digits.
std::string content_hash(std::span<const uint8_t> bytes);

// "Assets/" + content_hash(bytes) + "." + extension(kind).
std::string asset_path(std::span<const uint8_t> bytes, ImageKind kind);

// The layer name of an image file: the file name without its extension (invalid UTF-8 replaced
// by U+FFFD), or "Image" when that is empty.
//   name_for("/x/photo.png") == "photo"
std::string name_for(std::string_view path);

// Whether the extension (any ASCII case) is one of png, jpg, jpeg, gif, webp, bmp, tif, tiff,
// heic, heif, avif. A path without an extension, or with one that is not UTF-8, is not.
bool is_image_path(std::string_view path);

// Whether the extension is "svg" in any ASCII case.
bool is_svg_path(std::string_view path);

// The image layer that placing an image creates: a rectangle at (0, 0) of width x height with one
// image fill (layer id = id + 1) of `paint(path)`, named `name` unless that is blank ("Image").
doc::Element element(doc::Id id, std::string_view path, std::string_view name, double width,
                     double height);

// The image paint of an asset path, every other image setting at its default.
doc::Paint paint(std::string_view path);

}  // namespace pelm::editor::import
