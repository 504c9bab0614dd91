#include "bundle/execution_level.h"

#include <cstring>
#include <optional>

#include "bundle/bundle.h"
#include "bundle/le_bytes.h"
#include "platform/concat.h"

namespace bundle {

namespace {

constexpr std::uint32_t kResourceDirectory = 2;  // the data directory's index
constexpr std::uint32_t kManifestType = 24;      // RT_MANIFEST
// The manifest Windows reads when it starts a program (resource 2 is a
// DLL's, 3 one a DLL asks for itself).
constexpr std::uint32_t kProgramManifest = 1;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kSectionEntry = 40;
constexpr std::size_t kChecksumOffset = 64;  // in the optional header, PE32 and PE32+ alike

// Where [rva, rva + size) lies in the file: within the bytes one section
// has in the file (and maps), checked against the file's length. what
// names the thing in the fault ("its resource directory").
Found MapRange(const std::vector<unsigned char>& program, const PeHead& head, std::uint64_t rva, std::uint64_t size,
               const std::string& what) {
  Found found;
  const std::uint64_t table = head.section_table;
  if (table > program.size() || std::uint64_t{head.section_count} * kSectionEntry > program.size() - table) {
    found.fault = "its section table is cut";
    return found;
  }
  for (std::size_t i = 0; i < head.section_count; ++i) {
    const unsigned char* entry = program.data() + table + kSectionEntry * i;
    const std::uint64_t virtual_size = Get32(entry + 8), address = Get32(entry + 12);
    const std::uint64_t raw_size = Get32(entry + 16), raw_offset = Get32(entry + 20);
    // The loader maps the raw bytes up to the virtual size; what lies
    // beyond either is not the section's.
    const std::uint64_t extent = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
    if (rva < address || rva - address >= extent) continue;
    if (size > extent - (rva - address)) {
      found.fault = what + " runs past the end of its section";
      return found;
    }
    const std::uint64_t offset = raw_offset + (rva - address);
    if (offset > program.size() || size > program.size() - offset) {
      found.fault = what + " lies past the end of the file";
      return found;
    }
    found.offset = static_cast<std::size_t>(offset);
    found.size = static_cast<std::size_t>(size);
    return found;
  }
  found.fault = what + " lies outside its sections";
  return found;
}

// A resource directory table at offset within the resource data: its
// entries (8 bytes each, named ones first), or none when it does not fit.
struct Table {
  std::size_t entries = 0;
  std::size_t count = 0;
};

std::optional<Table> ReadTable(const unsigned char* resources, std::size_t size, std::uint64_t offset) {
  if (offset > size || size - offset < 16) return std::nullopt;
  Table table;
  table.entries = static_cast<std::size_t>(offset) + 16;
  table.count = std::size_t{Get16(resources + offset + 12)} + Get16(resources + offset + 14);
  if (table.count * 8 > size - table.entries) return std::nullopt;
  return table;
}

// The entry of the table with the numeric id, none when there is none.
std::optional<std::uint32_t> EntryWithId(const unsigned char* resources, const Table& table, std::uint32_t id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const unsigned char* entry = resources + table.entries + 8 * i;
    const std::uint32_t name = Get32(entry);
    if ((name & kHighBit) == 0 && name == id) return Get32(entry + 4);
  }
  return std::nullopt;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The level attribute as the manifest's text has it.
struct LevelSlot {
  std::size_t value = 0;       // its value's first byte
  std::size_t value_size = 0;  // up to the closing quote
  std::size_t room = 0;        // as FindLevel says
  std::size_t end = 0;         // the end of the blanks after the closing quote
  std::string fault;
};

bool StartsWith(const unsigned char* text, std::size_t size, std::size_t at, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return at <= size && size - at >= length && std::memcmp(text + at, prefix, length) == 0;
}

// The end of text's construct that starts at at with open and ends with
// close; none when it does not end.
std::optional<std::size_t> Skip(const unsigned char* text, std::size_t size, std::size_t at, const char* open,
                                const char* close) {
  for (std::size_t i = at + std::strlen(open); i < size; ++i)
    if (StartsWith(text, size, i, close)) return i + std::strlen(close);
  return std::nullopt;
}

LevelSlot ReadLevel(const unsigned char* text, std::size_t size) {
  LevelSlot slot;
  if (size >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))) {
    slot.fault = "its manifest is UTF-16, and only a UTF-8 manifest's level can be rewritten";
    return slot;
  }
  const char kElement[] = "requestedExecutionLevel";
  const std::size_t element_size = sizeof kElement - 1;
  std::optional<std::size_t> attributes;  // just after the element's name
  for (std::size_t i = 0; i < size;) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    std::optional<std::size_t> past;
    if (StartsWith(text, size, i, "<!--")) {
      past = Skip(text, size, i, "<!--", "-->");
    } else if (StartsWith(text, size, i, "<![CDATA[")) {
      past = Skip(text, size, i, "<![CDATA[", "]]>");
    } else {
      std::size_t end = i + 1;
      if (end < size && IsNameStart(text[end]))
        while (end < size && IsNameChar(text[end])) ++end;
      // The name without its namespace prefix.
      std::size_t local = end;
      while (local > i + 1 && text[local - 1] != ':') --local;
      if (end - local == element_size && std::memcmp(text + local, kElement, element_size) == 0) {
        if (attributes) {
          slot.fault = "its manifest has more than one requestedExecutionLevel element";
          return slot;
        }
        attributes = end;
      }
      past = end;
    }
    if (!past) {
      slot.fault = "its manifest ends inside a comment";
      return slot;
    }
    i = *past;
  }
  if (!attributes) {
    slot.fault = "its manifest has no requestedExecutionLevel element";
    return slot;
  }
  const std::string broken = "its manifest's requestedExecutionLevel element is cut or not well-formed";
  bool found = false;
  for (std::size_t at = *attributes;;) {
    const std::size_t blanks = at;
    while (at < size && IsBlank(text[at])) ++at;
    if (at >= size) {
      slot.fault = broken;
      return slot;
    }
    if (text[at] == '/' || text[at] == '>') break;
    if (at == blanks || !IsNameStart(text[at])) {
      slot.fault = broken;
      return slot;
    }
    const std::size_t name = at;
    while (at < size && IsNameChar(text[at])) ++at;
    const std::size_t name_size = at - name;
    while (at < size && IsBlank(text[at])) ++at;
    if (at >= size || text[at] != '=') {
      slot.fault = broken;
      return slot;
    }
    ++at;
    while (at < size && IsBlank(text[at])) ++at;
    if (at >= size || (text[at] != '"' && text[at] != '\'')) {
      slot.fault = broken;
      return slot;
    }
    const unsigned char quote = text[at];
    const std::size_t value = ++at;
    while (at < size && text[at] != quote) ++at;
    if (at >= size) {
      slot.fault = broken;
      return slot;
    }
    const std::size_t close = at++;
    if (name_size == 5 && std::memcmp(text + name, "level", 5) == 0) {
      if (found) {
        slot.fault = broken;
        return slot;
      }
      found = true;
      std::size_t end = at;
      while (end < size && IsBlank(text[end])) ++end;
      slot.value = value;
      slot.value_size = close - value;
      slot.end = end;
      // A further attribute keeps one blank before it.
      const bool more = end < size && IsNameStart(text[end]);
      slot.room = end - value - 1 - (more ? 1 : 0);
    }
  }
  if (!found) slot.fault = "its manifest's requestedExecutionLevel element has no level attribute";
  return slot;
}

}  // namespace

const char* LevelName(ExecutionLevel level) {
  switch (level) {
    case ExecutionLevel::kAsInvoker: return "asInvoker";
    case ExecutionLevel::kHighestAvailable: return "highestAvailable";
    case ExecutionLevel::kRequireAdministrator: return "requireAdministrator";
  }
  return "";
}

Found FindManifest(const std::vector<unsigned char>& program) {
  Found found;
  std::optional<PeHead> head = ReadPeHead(program.data(), program.size());
  if (!head) {
    found.fault = "it is not a Windows program";
    return found;
  }
  const std::uint64_t entry = head->directories_offset + 8 * kResourceDirectory;
  std::uint32_t rva = 0, size = 0;
  // ReadPeHead has checked that the directories up to the fifth lie in the
  // file and in the optional header.
  if (head->directory_count > kResourceDirectory) {
    rva = Get32(program.data() + entry);
    size = Get32(program.data() + entry + 4);
  }
  if (rva == 0 || size == 0) {
    found.fault = "it has no resource directory, so no manifest";
    return found;
  }
  const Found directory = MapRange(program, *head, rva, size, "its resource directory");
  if (!directory.fault.empty()) return directory;
  // Offsets between the directory's tables are from its start; the data
  // entry's offset is an address.
  const unsigned char* resources = program.data() + directory.offset;
  const std::string damaged = "its resource directory is damaged: an entry leads outside it";
  // Three levels: the type, the resource's id, its language.
  std::optional<Table> types = ReadTable(resources, directory.size, 0);
  if (!types) {
    found.fault = damaged;
    return found;
  }
  std::optional<std::uint32_t> type = EntryWithId(resources, *types, kManifestType);
  if (!type) {
    found.fault = "it has no manifest (no RT_MANIFEST resource)";
    return found;
  }
  std::optional<Table> ids;
  if (*type & kHighBit) ids = ReadTable(resources, directory.size, *type & ~kHighBit);
  if (!ids) {
    found.fault = damaged;
    return found;
  }
  std::optional<std::uint32_t> id = EntryWithId(resources, *ids, kProgramManifest);
  if (!id) {
    found.fault = "it has no manifest Windows reads at its start (RT_MANIFEST resource 1)";
    return found;
  }
  std::optional<Table> languages;
  if (*id & kHighBit) languages = ReadTable(resources, directory.size, *id & ~kHighBit);
  if (!languages || languages->count == 0) {
    found.fault = damaged;
    return found;
  }
  if (languages->count > 1) {
    found.fault =
        host::Concat({"its manifest is there in ", host::Decimal(languages->count), " languages; one is expected"});
    return found;
  }
  const std::uint32_t data = Get32(resources + languages->entries + 4);
  if ((data & kHighBit) != 0 || data > directory.size || directory.size - data < 16) {
    found.fault = damaged;
    return found;
  }
  return MapRange(program, *head, Get32(resources + data), Get32(resources + data + 4), "its manifest");
}

Found FindLevel(const unsigned char* manifest, std::size_t size) {
  const LevelSlot slot = ReadLevel(manifest, size);
  Found found;
  found.fault = slot.fault;
  if (found.fault.empty()) {
    found.offset = slot.value;
    found.size = slot.room;
  }
  return found;
}

std::string SetExecutionLevel(std::vector<unsigned char>& program, ExecutionLevel level) {
  std::optional<PeHead> head = ReadPeHead(program.data(), program.size());
  if (!head) return "it is not a Windows program";
  // A signature covers the manifest: the rewrite would break it.
  if (head->security_size != 0) return "it is signed; sign the bundle instead, after making it";
  const Found manifest = FindManifest(program);
  if (!manifest.fault.empty()) return manifest.fault;
  unsigned char* text = program.data() + manifest.offset;
  const LevelSlot slot = ReadLevel(text, manifest.size);
  if (!slot.fault.empty()) return slot.fault;
  const std::string name = LevelName(level);
  if (name.size() > slot.room)
    return host::Concat({"its manifest has room for ", host::Decimal(slot.room), " characters in level=\"",
                         std::string_view(reinterpret_cast<const char*>(text + slot.value), slot.value_size),
                         "\", and ", name, " takes ", host::Decimal(name.size()),
                         " (blanks after the value make room)"});
  const unsigned char quote = text[slot.value - 1];
  std::memcpy(text + slot.value, name.data(), name.size());
  text[slot.value + name.size()] = quote;
  std::memset(text + slot.value + name.size() + 1, ' ', slot.end - slot.value - name.size() - 1);
  const std::size_t checksum = static_cast<std::size_t>(head->optional_offset) + kChecksumOffset;
  if (Get32(program.data() + checksum) != 0)
    Put32(program.data() + checksum, PeChecksum(program.data(), program.size(), checksum));
  return std::string();
}

std::uint32_t PeChecksum(const unsigned char* file, std::size_t size, std::size_t checksum_offset) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < size; at += 2) {
    auto byte = [&](std::size_t i) -> std::uint32_t {
      return i < size && (i < checksum_offset || i >= checksum_offset + 4) ? file[i] : 0;
    };
    sum += byte(at) | byte(at + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<std::uint32_t>(size);
}

}  // namespace bundle
