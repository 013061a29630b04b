// Makes the window shell's context at build time: the configuration, the page folder packed with
// brotli, the page script's digest for the Content-Security-Policy, the default window icon, and
// the program icon as an icon file (for the program file's resources) and as a PNG.
//
//   kontext kontext CONFIG.json UI_FOLDER ICON.svg OUT.cpp   the context as C++ source
//   kontext symbol ICON.svg OUT.ico OUT.png                 the program icon
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "kontext: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) fail("cannot write " + path.string());
}

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli failed");
  out.resize(size);
  return out;
}

// The CSP hash source of a script: SHA-256 over its text with every CR LF taken as LF.
std::string script_hash(std::string text) {
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(lf.data()), static_cast<gssize>(lf.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string hash = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return hash;
}

std::string c_array(const std::string& name, const std::string& bytes) {
  std::string out = "alignas(8) const unsigned char " + name + "[] = {";
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out += "\n";
    std::snprintf(hex, sizeof hex, "%u,", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  return out + (bytes.empty() ? "0" : "") + "\n};\n";
}

std::string c_string(const std::string& text) { return nlohmann::json(text).dump(); }

// The icon drawn at `size` pixels, RGBA rows from the top.
std::string render(const fs::path& svg, int size) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(svg.c_str(), size, size, &error);
  if (!pixbuf) fail("cannot draw " + svg.string() + ": " + (error ? error->message : "?"));
  if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4)
    fail("the icon must be square with an alpha channel");
  std::string rgba;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < size; ++y) rgba.append(reinterpret_cast<const char*>(pixels + y * stride), size_t(size) * 4);
  g_object_unref(pixbuf);
  return rgba;
}

void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An icon file whose images are 32-bit bitmaps (rows from the bottom, BGRA, with the AND mask).
std::string icon_file(const fs::path& svg, const std::vector<int>& sizes) {
  std::vector<std::string> images;
  for (int size : sizes) {
    std::string rgba = render(svg, size), image;
    put32(image, 40);
    put32(image, static_cast<uint32_t>(size));
    put32(image, static_cast<uint32_t>(size * 2));
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (int y = size - 1; y >= 0; --y)
      for (int x = 0; x < size; ++x) {
        const char* p = rgba.data() + (size_t(y) * size + x) * 4;
        image += {p[2], p[1], p[0], p[3]};
      }
    size_t mask_row = ((size_t(size) + 31) / 32) * 4;
    image.append(mask_row * size, '\0');
    images.push_back(std::move(image));
  }
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(sizes.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    out.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
    out.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) out += image;
  return out;
}

void write_png(const fs::path& svg, const fs::path& png) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(svg.c_str(), 256, 256, &error);
  if (!pixbuf || !gdk_pixbuf_save(pixbuf, png.c_str(), "png", &error, nullptr))
    fail("cannot write " + png.string() + ": " + (error ? error->message : "?"));
  g_object_unref(pixbuf);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "symbol" && argc == 5) {
    write_file(argv[3], icon_file(argv[2], {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
    write_png(argv[2], argv[4]);
    return 0;
  }
  if (mode != "kontext" || argc != 6)
    fail("usage: kontext kontext CONFIG.json UI_FOLDER ICON.svg OUT.cpp | kontext symbol ICON.svg OUT.ico OUT.png");
  nlohmann::json config = nlohmann::json::parse(read_file(argv[2]), nullptr, false);
  if (!config.is_object()) fail(std::string(argv[2]) + " is not a JSON object");
  fs::path ui = argv[3], svg = argv[4];

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(ui))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::string cpp =
      "// Made by tools/kontext from the page folder; do not edit.\n#include \"shell.h\"\n\nnamespace {\n\n";
  std::string table = "const shell::Asset assets[] = {\n";
  std::vector<std::string> hashes;
  std::string page_script = config.value("page_script", "");
  for (size_t i = 0; i < files.size(); ++i) {
    std::string key = "/" + fs::relative(files[i], ui).generic_string();
    std::string bytes = read_file(files[i]), packed = brotli(bytes);
    cpp += c_array("asset_" + std::to_string(i), packed);
    table += "    {" + c_string(key) + ", {reinterpret_cast<const char*>(asset_" + std::to_string(i) + "), " +
             std::to_string(packed.size()) + "}, " + std::to_string(bytes.size()) + "},\n";
    if (key == "/" + page_script) hashes.push_back(script_hash(bytes));
  }
  if (files.empty()) table += "    {\"\", {}, 0},\n";
  table += "};\n";
  cpp += table;
  cpp += c_array("icon", render(svg, 16));

  cpp += "\n}  // namespace\n\nshell::Context generated_context() {\n  shell::Context context;\n";
  cpp += "  context.product_name = " + c_string(config.value("product_name", "")) + ";\n";
  cpp += "  context.version = " + c_string(config.value("version", "")) + ";\n";
  cpp += "  context.identifier = " + c_string(config.value("identifier", "")) + ";\n";
  const nlohmann::json package = config.value("package", nlohmann::json::object());
  for (const char* key : {"name", "description", "authors"})
    cpp += "  context.package." + std::string(key) + " = " + c_string(package.value(key, "")) + ";\n";
  cpp += "  context.csp = " + c_string(config.value("csp", "")) + ";\n";
  for (const auto& hash : hashes) cpp += "  context.script_hashes.push_back(" + c_string(hash) + ");\n";
  for (const auto& window : config.value("windows", nlohmann::json::array())) {
    std::string colour = window.value("background", "#ffffff");
    unsigned r = 255, g = 255, b = 255;
    if (std::sscanf(colour.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) fail("bad colour " + colour);
    cpp += "  {\n    shell::WindowConfig window;\n";
    cpp += "    window.label = " + c_string(window.value("label", "")) + ";\n";
    cpp += "    window.title = " + c_string(window.value("title", "")) + ";\n";
    cpp += "    window.url = " + c_string(window.value("url", "index.html")) + ";\n";
    for (const char* key : {"width", "height", "min_width", "min_height"})
      if (window.contains(key))
        cpp += "    window." + std::string(key) + " = " + std::to_string(window[key].get<int>()) + ";\n";
    cpp += "    window.center = " + std::string(window.value("center", false) ? "true" : "false") + ";\n";
    cpp += "    window.visible = " + std::string(window.value("visible", true) ? "true" : "false") + ";\n";
    cpp += "    window.background = {" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) +
           ", 255};\n";
    for (const auto& permission : window.value("permissions", nlohmann::json::array()))
      cpp += "    window.permissions.push_back(" + c_string(permission.get<std::string>()) + ");\n";
    cpp += "    context.windows.push_back(std::move(window));\n  }\n";
  }
  cpp += std::string("  context.assets = std::span<const shell::Asset>(assets, ") +
         (files.empty() ? "0" : "std::size(assets)") + ");\n";
  cpp += "  context.icon_width = 16;\n  context.icon_height = 16;\n  context.icon_rgba = icon;\n";
  cpp += "  return context;\n}\n";

  write_file(argv[5], cpp);
  return 0;
}
