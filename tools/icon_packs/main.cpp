// Build-time generator: turns one open icon set, as its npm package ships it, into a
// zlib-compressed icon pack ("vyx-icons" 1) that the application embeds.
//
//   icon_packs <set> <package folder> <output.z> [catalog.json]
//
// <set> is one of lucide, phosphor, tabler, heroicons, material, bootstrap. Phosphor's catalog
// ships as an ES module; the build turns it into JSON with node (phosphor_catalog.mjs) and passes
// that file as the fourth argument. The version comes from the package's package.json.
//
// Each drawing is the inner markup of one SVG file, printed without line breaks, with comments
// and class attributes removed. The presentation attributes of the SVG root (fill, stroke,
// stroke-width, caps and joins) move into the style line; a file whose root differs from its
// style's keeps the difference on a group around its markup, so every drawing looks as it did.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Attrs = std::vector<std::pair<std::string, std::string>>;

namespace {

struct StyleDef {
  std::string id;
  std::string kind;  // "stroke", "fill" or "duotone"
  std::string view_box;
  std::string stroke_width;
  fs::path folder;     // where the style's files are
  std::string suffix;  // appended to the icon name to form the file name
};

struct IconDef {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
  std::string category;
  bool brand = false;
  std::string file;  // the file name without suffix and extension, when it differs from `name`
};

struct SetDef {
  std::string id, title, licence, url;
  std::vector<StyleDef> styles;
  std::vector<IconDef> icons;
};

struct Svg {
  Attrs root;        // presentation attributes of the root, in file order
  std::string body;  // the root's children, printed raw
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "icon_packs: " << message << "\n";
  std::exit(1);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Json read_json(const fs::path& path) {
  try {
    return Json::parse(read_text(path));
  } catch (const std::exception& e) {
    die(path.string() + ": " + e.what());
  }
}

// A field of a pack line: no TAB or line break may stand in it.
std::string field(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// A piece of a comma-separated list: no comma either.
std::string piece(std::string s) {
  s = field(std::move(s));
  std::replace(s.begin(), s.end(), ',', ' ');
  return s;
}

std::string join(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) {
    const std::string p = piece(s);
    if (p.empty()) continue;
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

std::string text_of(const Json& j) {
  return j.is_string() ? j.get<std::string>() : j.dump();
}

// Root attributes that describe the file rather than how it paints.
bool is_presentation(std::string_view name) {
  static const std::set<std::string_view> SKIP = {"xmlns", "width",       "height",    "viewBox",
                                                  "class", "aria-hidden", "data-slot", "version",
                                                  "id",    "focusable",   "role"};
  return !SKIP.contains(name) && !name.starts_with("xmlns:");
}

std::optional<Svg> read_svg(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  pugi::xml_document doc;
  const std::string text = read_text(path);
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default))
    die("bad SVG " + path.string());
  pugi::xml_node root = doc.child("svg");
  if (!root) die("no svg root in " + path.string());
  Svg svg;
  for (pugi::xml_attribute a : root.attributes())
    if (is_presentation(a.name())) svg.root.emplace_back(a.name(), a.value());
  // Class attributes name the set's own style sheets; nothing here reads them.
  std::vector<pugi::xml_node> work{root};
  while (!work.empty()) {
    pugi::xml_node n = work.back();
    work.pop_back();
    n.remove_attribute("class");
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element) work.push_back(c);
  }
  std::ostringstream body;
  for (pugi::xml_node c : root.children()) c.print(body, "", pugi::format_raw);
  svg.body = field(body.str());
  return svg;
}

std::string attr_text(const Attrs& attrs) {
  std::string out;
  for (const auto& [name, value] : attrs) {
    if (!out.empty()) out += ' ';
    out += name + "=\"" + value + "\"";
  }
  return out;
}

std::string title_case(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

std::vector<std::string> svg_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".svg") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- The six sets ------------------------------------------------------------------------------

SetDef lucide(const fs::path& pkg) {
  SetDef set{"lucide", "Lucide", "ISC", "https://lucide.dev", {}, {}};
  set.styles.push_back({"regular", "stroke", "0 0 24 24", "2", pkg / "icons", ""});
  const Json tags = read_json(pkg / "tags.json");
  // Files without an entry in tags.json are older names: each is an alias of the icon whose
  // drawing it repeats.
  std::map<std::string, size_t> by_body;
  std::vector<std::string> others;
  for (const std::string& name : svg_names(pkg / "icons")) {
    if (!tags.contains(name)) {
      others.push_back(name);
      continue;
    }
    IconDef icon{name, {}, {}, "", false, ""};
    for (const Json& t : tags[name]) icon.tags.push_back(text_of(t));
    by_body.emplace(read_svg(pkg / "icons" / (name + ".svg"))->body, set.icons.size());
    set.icons.push_back(std::move(icon));
  }
  for (const std::string& name : others) {
    auto it = by_body.find(read_svg(pkg / "icons" / (name + ".svg"))->body);
    if (it != by_body.end()) {
      set.icons[it->second].aliases.push_back(name);
    } else {
      set.icons.push_back({name, {}, {}, "", false, ""});
    }
  }
  return set;
}

SetDef phosphor(const fs::path& pkg, const fs::path& catalog) {
  SetDef set{"phosphor", "Phosphor", "MIT", "https://phosphoricons.com", {}, {}};
  for (const char* style : {"regular", "thin", "light", "bold", "fill", "duotone"}) {
    const std::string s = style;
    set.styles.push_back({s, s == "duotone" ? "duotone" : "fill", "0 0 256 256", "0",
                          pkg / "assets" / s, s == "regular" ? "" : "-" + s});
  }
  for (const Json& entry : read_json(catalog)) {
    IconDef icon{entry.at("name").get<std::string>(), {}, {}, "", false, ""};
    if (entry.contains("alias"))
      icon.aliases.push_back(entry["alias"].at("name").get<std::string>());
    for (const Json& t : entry.at("tags")) {
      const std::string tag = text_of(t);
      // Marker tags such as "*new*" and "*updated*" say nothing about the drawing.
      if (tag.size() >= 2 && tag.front() == '*' && tag.back() == '*') continue;
      icon.tags.push_back(tag);
    }
    const Json& categories = entry.at("categories");
    if (!categories.empty()) icon.category = text_of(categories[0]);
    for (const Json& c : categories) icon.brand = icon.brand || text_of(c) == "brands";
    set.icons.push_back(std::move(icon));
  }
  return set;
}

SetDef tabler(const fs::path& pkg) {
  SetDef set{"tabler", "Tabler", "MIT", "https://tabler.io/icons", {}, {}};
  set.styles.push_back({"outline", "stroke", "0 0 24 24", "2", pkg / "icons" / "outline", ""});
  set.styles.push_back({"filled", "fill", "0 0 24 24", "0", pkg / "icons" / "filled", ""});
  std::vector<IconDef> icons;
  const Json catalog = read_json(pkg / "icons.json");
  for (const auto& [key, entry] : catalog.items()) {
    IconDef icon{entry.value("name", key), {}, {}, entry.value("category", ""), false, ""};
    for (const Json& t : entry.value("tags", Json::array())) icon.tags.push_back(text_of(t));
    icon.brand = icon.category == "Brand";
    icons.push_back(std::move(icon));
  }
  std::stable_sort(icons.begin(), icons.end(),
                   [](const IconDef& a, const IconDef& b) { return a.name < b.name; });
  set.icons = std::move(icons);
  return set;
}

// Sets that ship only files: every name found in any style folder, in name order.
void icons_from_files(SetDef& set) {
  std::set<std::string> names;
  for (const StyleDef& s : set.styles)
    for (const std::string& n : svg_names(s.folder))
      if (s.suffix.empty() || !n.ends_with(s.suffix)) names.insert(n);
  for (const std::string& n : names) set.icons.push_back({n, {}, {}, "", false, ""});
}

SetDef heroicons(const fs::path& pkg) {
  SetDef set{"heroicons", "Heroicons", "MIT", "https://heroicons.com", {}, {}};
  set.styles.push_back({"outline", "stroke", "0 0 24 24", "1.5", pkg / "24" / "outline", ""});
  set.styles.push_back({"solid", "fill", "0 0 24 24", "0", pkg / "24" / "solid", ""});
  set.styles.push_back({"mini", "fill", "0 0 20 20", "0", pkg / "20" / "solid", ""});
  set.styles.push_back({"micro", "fill", "0 0 16 16", "0", pkg / "16" / "solid", ""});
  icons_from_files(set);
  return set;
}

SetDef material(const fs::path& pkg) {
  SetDef set{"material", "Material Symbols", "Apache-2.0", "https://fonts.google.com/icons", {},
             {}};
  for (const char* family : {"outlined", "rounded", "sharp"}) {
    const std::string f = family;
    set.styles.push_back({f, "fill", "0 -960 960 960", "0", pkg / f, ""});
    set.styles.push_back({f + "-fill", "fill", "0 -960 960 960", "0", pkg / f, "-fill"});
  }
  std::set<std::string> files;
  for (const std::string& n : svg_names(pkg / "outlined"))
    if (!n.ends_with("-fill")) files.insert(n);
  // The files name icons with "_"; pack names join words with "-" and keep the file's name as
  // an alias.
  for (const std::string& file : files) {
    std::string name = file;
    std::replace(name.begin(), name.end(), '_', '-');
    IconDef icon{name, {}, {}, "", false, file};
    if (name != file) icon.aliases.push_back(file);
    set.icons.push_back(std::move(icon));
  }
  return set;
}

SetDef bootstrap(const fs::path& pkg) {
  SetDef set{"bootstrap", "Bootstrap Icons", "MIT", "https://icons.getbootstrap.com", {}, {}};
  set.styles.push_back({"regular", "fill", "0 0 16 16", "0", pkg / "icons", ""});
  icons_from_files(set);
  return set;
}

// ---- Writing the pack --------------------------------------------------------------------------

std::string pack_text(const SetDef& set, const std::string& version, size_t& drawings) {
  // Every file of every style, read once.
  std::vector<std::vector<std::optional<Svg>>> svgs(set.styles.size());
  std::vector<Attrs> style_attrs(set.styles.size());
  for (size_t s = 0; s < set.styles.size(); ++s) {
    const StyleDef& style = set.styles[s];
    bool first = true;
    for (const IconDef& icon : set.icons) {
      const std::string file = icon.file.empty() ? icon.name : icon.file;
      auto svg = read_svg(style.folder / (file + style.suffix + ".svg"));
      if (svg && first) {
        style_attrs[s] = svg->root;
        first = false;
      }
      svgs[s].push_back(std::move(svg));
    }
  }
  std::string out = "vyx-icons\t1\n";
  out += "set\t" + set.id + "\t" + set.title + "\t" + field(version) + "\t" + set.licence + "\t" +
         set.url + "\n";
  for (size_t s = 0; s < set.styles.size(); ++s) {
    const StyleDef& style = set.styles[s];
    out += "style\t" + style.id + "\t" + title_case(style.id) + "\t" + style.kind + "\t" +
           style.view_box + "\t" + field(attr_text(style_attrs[s])) + "\t" + style.stroke_width +
           "\n";
  }
  drawings = 0;
  for (size_t i = 0; i < set.icons.size(); ++i) {
    const IconDef& icon = set.icons[i];
    out += "i\t" + piece(icon.name) + "\t" + join(icon.aliases) + "\t" + join(icon.tags) + "\t" +
           field(icon.category) + (icon.brand ? "\tbrand" : "") + "\n";
    for (size_t s = 0; s < set.styles.size(); ++s) {
      const auto& svg = svgs[s][i];
      if (!svg || svg->body.empty()) continue;
      // What the root sets beyond (or other than) the style stays on a group around the markup.
      Attrs extra;
      for (const auto& a : svg->root)
        if (std::find(style_attrs[s].begin(), style_attrs[s].end(), a) == style_attrs[s].end())
          extra.push_back(a);
      std::string body = svg->body;
      if (!extra.empty()) body = "<g " + field(attr_text(extra)) + ">" + body + "</g>";
      out += std::to_string(s) + "\t" + body + "\n";
      ++drawings;
    }
  }
  return out;
}

std::string compress(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    die("zlib failed");
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: icon_packs <set> <package folder> <output.z> [catalog.json]\n";
    return 2;
  }
  const std::string name = argv[1];
  const fs::path pkg = argv[2];
  const fs::path out_path = argv[3];
  SetDef set;
  if (name == "lucide") {
    set = lucide(pkg);
  } else if (name == "phosphor") {
    if (argc != 5) die("phosphor needs its catalog as JSON");
    set = phosphor(pkg, argv[4]);
  } else if (name == "tabler") {
    set = tabler(pkg);
  } else if (name == "heroicons") {
    set = heroicons(pkg);
  } else if (name == "material") {
    set = material(pkg);
  } else if (name == "bootstrap") {
    set = bootstrap(pkg);
  } else {
    die("unknown set " + name);
  }
  const std::string version = read_json(pkg / "package.json").at("version").get<std::string>();
  size_t drawings = 0;
  const std::string text = pack_text(set, version, drawings);
  const std::string packed = compress(text);
  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    if (!out) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path);
  std::cout << "icon_packs: " << name << " " << version << ": " << set.icons.size() << " icons, "
            << drawings << " drawings, " << text.size() << " bytes, " << packed.size()
            << " compressed\n";
  return 0;
}
