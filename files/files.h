// files — the one read-only file layer: plain files, the secondary data root and members of
// ".bin" archives (fast files), compressed files expanded into memory on open (expandable
// files), the scripts' 16 read handles, and the writers of both formats for the tools.
// Names are script paths: code page 932 bytes with '\' or '/' separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::files {

// Message texts (UTF-8; the system's own, kept as they stand), all reported at kReportLevel; "%s" is the name as the script gave it.
constexpr int kReportLevel = 2;
constexpr char kMsgOpenFailed[] = "ファイルのオープンに失敗しました。FILE - %s";
constexpr char kMsgReadFailed[] = "ファイルの読み込みに失敗しました。FILE - %s";
constexpr char kMsgSeekFailed[] = "ファイルのシークに失敗しました。FILE - %s";
constexpr char kMsgFastNoMemory[] = "OpenFastFile : メモリ不足です。";
constexpr char kMsgExpNoMemory[] = "OpenExpFile : メモリ不足です。";
constexpr char kMsgCreateFailed[] = "ファイルの作成に失敗しました FILE - %s";
constexpr char kMsgFlushFailed[] = "文件写入失败";
constexpr char kMsgBlockWriteFailed[] = "位数据写入失败";
constexpr char kMsgOutputBufferNoMemory[] = "文件输出缓冲区内存分配失败";
constexpr char kMsgInputBufferNoMemory[] = "文件输入缓冲区内存分配失败";
constexpr char kMsgDictionaryNoMemory[] = "字典对象创建失败";

// ---- lookup.cpp: settings, plain and secondary files, the archive lookup -----------------
struct FileOptions {
  int file_system = 1;          // General.FileSystem: bit 0 archives, bit 1 plain files; 0 means 3
  std::string cd_dir;           // Drive.CD-DIR, code page 932; a missing trailing '\' is added
  std::string secondary_root;   // host directory standing for the secondary data drive's root;
                                // empty: none (the shell's --cd-root DIR)
  std::string config_file;      // host path of the configuration file (ini_* with file 0)
};
// FileSystem's bits, the places a name is looked up in.
constexpr int kInArchives = 1;
constexpr int kAsPlainFiles = 2;
// Called by the shell at start-up (and by tests); takes effect for the next open.
void configure(const FileOptions& options);
const FileOptions& options();

// An open file of the lower layer: a plain file, or a member of an archive (a window
// [offset, offset + size) of the archive file). Positions of a member are relative to it.
class FastFile {
 public:
  FastFile() = default;
  ~FastFile();
  FastFile(FastFile&& other) noexcept;
  FastFile& operator=(FastFile&& other) noexcept;
  FastFile(const FastFile&) = delete;
  FastFile& operator=(const FastFile&) = delete;

  // Looks the name up as FileSystem allows, and in the places `also` adds (kAsPlainFiles: a
  // script run by --script); reports a level-2 message and gives nullopt when it is nowhere
  // to be found or an archive on the way is damaged.
  static std::optional<FastFile> open(std::string_view name, int also = 0);
  // Only the plain-file rules (the file itself, then the secondary root), no report.
  static std::optional<FastFile> open_plain(std::string_view name);

  bool is_open() const { return fd_ >= 0; }
  bool is_member() const { return member_; }
  std::uint64_t member_offset() const { return offset_; }

  // Bytes read (0 at the end, or on an error); never past a member's end.
  std::size_t read(void* buffer, std::size_t count);
  // origin 0 begin, 1 current, 2 end; the new position or -1. A member accepts positions
  // 0…size only; an unknown origin on a member gives the offset back unchanged.
  std::int64_t seek(std::int64_t offset, int origin);
  std::int64_t size() const;

  // Little readers of the model loader: false at the end of the file.
  bool read_u8(std::uint8_t& value);
  bool read_u16(std::uint16_t& value);   // little-endian
  bool read_f32(float& value);           // little-endian IEEE single

 private:
  int fd_ = -1;
  bool member_ = false;
  std::uint64_t offset_ = 0;   // member: absolute offset of its data in the archive
  std::uint64_t size_ = 0;     // member: bytes of its data
  std::uint64_t position_ = 0; // member: absolute position in the archive
  friend struct FastFileAccess;
};

// ---- archive.cpp: the archive's entry table ---------------------------------------------
constexpr char kArchiveMagic[8] = {'V', 'R', 'N', '-', 'A', 'R', 'C', '2'};
constexpr std::size_t kArchiveHeaderBytes = 20;

// Code page 932 comparison of member names: single-byte letters without regard to ASCII case
// (folded to lower case), '/' and '\' alike, a double-byte character as one unit that sorts
// after every single byte. Negative, 0 or positive like strcmp.
int compare_names(std::string_view a, std::string_view b);

struct ArchiveEntry {
  std::string_view name;   // points into the index's name block
  std::uint32_t offset;    // absolute offset of the data in the archive file
  std::uint32_t size;
};

enum class ArchiveStatus { ok, damaged, no_memory };

// A validated entry table: every name offset inside the name block and terminated there,
// every member inside the file, names strictly ascending under compare_names.
class ArchiveIndex {
 public:
  std::size_t count() const { return table_.size() / 3; }
  ArchiveEntry entry(std::size_t i) const;
  // Binary search; nullopt when there is no such member.
  std::optional<ArchiveEntry> find(std::string_view member) const;

 private:
  std::vector<std::uint32_t> table_;  // unmasked: name offset, data offset, size per entry
  std::string names_;
  friend ArchiveStatus read_archive_index(const std::function<bool(void*, std::size_t)>& read_exact,
                                          std::uint64_t file_size, ArchiveIndex& index);
};

// Reads header, table and name block through `read_exact` (sequential, from the start of the
// file; false when fewer bytes remain) and validates them against `file_size`. Nothing is
// allocated before the counts are known to fit in the file.
ArchiveStatus read_archive_index(const std::function<bool(void*, std::size_t)>& read_exact,
                                 std::uint64_t file_size, ArchiveIndex& index);
// The same over archive bytes in memory.
ArchiveStatus parse_archive(std::span<const std::uint8_t> bytes, ArchiveIndex& index);

// ---- masking.cpp: the table mask -----------------------------------------------------------
// One generator step: state ^= kMaskConstant, then state ^= (state << 13) ^ (state >> 17) ^
// (state << 5); the new state is the output. Seeded with the header's seed, the first output
// masks the entry count, the second the name-block size, the rest the table words in order.
constexpr std::uint32_t kMaskConstant = 0x9E3779B9;
std::uint32_t mask_step(std::uint32_t& state);

// ---- archive_writer.cpp: building archives --------------------------------------------------
struct ArchiveInput {
  std::string name;        // member name, code page 932 with '\' separators
  std::uint64_t size = 0;  // bytes of its data
};
// Header, masked table and name block for the members, which are sorted here by
// compare_names; `order` receives the input indexes in the order their data must follow.
// nullopt with `error` set (UTF-8) for two names that compare equal, an empty name, or an
// archive past 4 GiB.
std::optional<std::string> archive_head(const std::vector<ArchiveInput>& members, std::uint32_t seed,
                                        std::vector<std::size_t>& order, std::string* error);
// A whole archive in memory (tests, fuzz seeds): name → data.
std::optional<std::string> build_archive(const std::vector<std::pair<std::string, std::string>>& members,
                                         std::uint32_t seed, std::string* error = nullptr);

// ---- archive_tree.cpp: archives from and to folders (vorane-tool archive) ------------------
// Every regular file below `directory` becomes a member named by its path relative to it
// ('\' separators, code page 932). A name that cannot be converted, holds a '\' of its own
// or collides with another under the comparison refuses the whole archive. The seed is a
// hash of the names, so the same tree gives the same bytes.
bool create_archive_from_tree(const std::string& out_path, const std::string& directory, std::string* error);
// Lists members as (UTF-8 name, size), or nullopt with `error` set.
std::optional<std::vector<std::pair<std::string, std::uint32_t>>> list_archive(const std::string& path,
                                                                                std::string* error);
// Writes every member below `directory`; names with empty, "." or ".." components or
// absolute ones are refused before anything is written.
bool extract_archive_to_tree(const std::string& path, const std::string& directory, std::string* error);

// ---- expand.cpp: the bit reader and LZW expansion ------------------------------------------
// Compressed file: bytes 61 63 70 00, the uncompressed size (32 bits), then LZW codes, all
// most significant bit first. Codes 0–255 are bytes, 256 ends, 257 widens the code by one
// bit, 258 resets the dictionary to 259 with 9 bits.
constexpr std::uint32_t kPackMagic = 0x61637000;
constexpr std::size_t kPackHeaderBytes = 8;
constexpr std::size_t kBitBufferBytes = 16384;

// Pulls bytes from `fill` (bytes written, 0 at the end) through a 16384-byte buffer and hands
// out values of up to 32 bits, most significant bit first.
class BitReader {
 public:
  using Fill = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
  explicit BitReader(Fill fill);
  // Reads over bytes held elsewhere, without a buffer of its own.
  explicit BitReader(std::span<const std::uint8_t> bytes);
  // false once the input is exhausted before `width` bits.
  bool read(int width, std::uint32_t& value);

 private:
  bool refill();
  Fill fill_;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t bits_ = 0;   // the low `count_` bits are pending, oldest highest
  int count_ = 0;
};

// Largest output a code stream of `stream_bytes` bytes could possibly produce: a size field
// above it is refused before anything is allocated.
std::uint64_t expansion_bound(std::uint64_t stream_bytes);

// Expands the codes after the header into `out`, which holds exactly the header's size.
// false for a code above the next free one, a dictionary overflow, output past or short of
// the size, a literal expected and something else read.
bool expand_codes(BitReader& reader, std::span<std::uint8_t> out);
// A whole compressed file in memory; nullopt when it is not one or is damaged.
std::optional<std::vector<std::uint8_t>> expand(std::span<const std::uint8_t> file);

// ---- compress.cpp: LZW compression ----------------------------------------------------------
// Emits the compressed file for `data` through `sink`, in blocks of up to 16384 bytes (the
// last may be shorter); `sink` returns false to stop, and so does compress. Empty data gives
// the header and the end code.
bool compress(std::span<const std::uint8_t> data,
              const std::function<bool(const std::uint8_t*, std::size_t, bool last)>& sink);
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data);
// pack_save's writer: creates the file (script path) and writes `data` compressed, with the
// layer's messages on failure.
bool pack_save_file(std::string_view name, std::span<const std::uint8_t> data);

// ---- exp_file.cpp: the expandable file, the read interface every loader uses ----------------
class ExpFile {
 public:
  // A compressed file is expanded into memory here; anything else is read through its fast
  // file. nullptr (after the layer's messages) when the name is not found or is damaged.
  // `also` as FastFile::open takes it.
  static std::unique_ptr<ExpFile> open(std::string_view name, int also = 0);

  std::int64_t size() const;
  // origin 0 begin, 1 current, 2 end; the new position or -1.
  std::int64_t seek(std::int64_t offset, int origin);
  // false on a read error; `got` receives the bytes read.
  bool read(void* buffer, std::size_t count, std::size_t& got);
  bool in_memory() const { return in_memory_; }

 private:
  bool in_memory_ = false;
  // Not zero-filled: pages are committed only as the expansion writes them, so a size field
  // the stream does not live up to costs no memory.
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  FastFile fast_;
};

// The whole file as the layer finds it (expanded when compressed): the compiler's source
// reader. nullopt when it cannot be opened or read; the layer has reported why at level 2.
// `also` as FastFile::open takes it.
std::optional<std::string> read_whole_file(std::string_view name, int also = 0);
// The same as bytes (the sound loader's reader); nullopt too, without a message, when the file
// says it holds more than `limit` bytes.
std::optional<std::vector<std::uint8_t>> read_whole_file_bytes(std::string_view name, std::size_t limit);

// ---- builtins.cpp: the scripts' read handles and the seven built-ins ------------------------
constexpr int kScriptHandles = 16;   // a script sees handles 1–16, 0 is failure
// Closes all 16 handles, every stream and every search: the VM calls it at start and at cleanup.
void close_script_handles();

std::uint32_t bi_pack_save(vm::Args args);   // name, data, size → 1 / 0
std::uint32_t bi_pack_open(vm::Args args);   // name → handle 1–16 / 0
std::uint32_t bi_pack_close(vm::Args args);  // handle → 1 / 0
std::uint32_t bi_pack_read(vm::Args args);   // handle, buffer, count → bytes / -1
std::uint32_t bi_pack_seek(vm::Args args);   // handle, offset, origin → position / -1
std::uint32_t bi_pack_size(vm::Args args);   // handle → size / -1
std::uint32_t bi_mload(vm::Args args);       // name, offset, size → block / 0

// ---- stream.cpp: stream files by the Windows C runtime's rules ---------------------------
constexpr std::size_t kStreamBufferBytes = 64 * 1024;
struct StreamMode {
  bool read = false, write = false, create = false, truncate = false, append = false;
  bool text = true;  // no 'b': text mode
};
// "r", "w" or "a", then '+', 'b' and 't' in any order; other letters are ignored. nullopt for
// any other first letter.
std::optional<StreamMode> parse_stream_mode(std::string_view mode);

class Stream {
 public:
  // nullptr when the file cannot be opened as asked, or is a folder.
  static std::unique_ptr<Stream> open(const std::string& host_path, const StreamMode& mode);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Writes what is pending and closes; false when either fails (closed all the same).
  bool close();
  // Bytes read (text mode: after translation); fewer at the end of the file or a Ctrl-Z.
  std::size_t read(std::uint8_t* out, std::size_t size);
  // Up to `size` bytes, through the first LF; 0 at the end.
  std::size_t read_line(std::uint8_t* out, std::size_t size);
  // Bytes of `data` taken (all, unless the file refuses them).
  std::size_t write(const std::uint8_t* data, std::size_t size);
  // The raw file offset of the next byte read or written.
  std::int64_t tell() const;
  // origin 0 begin, 1 current, 2 end; false (the position kept) for another origin or a
  // position before the start.
  bool seek(std::int64_t offset, int origin);

 private:
  Stream() = default;
  bool flush();
  bool fill();
  void drop_read_buffer();

  int fd_ = -1;
  StreamMode mode_;
  std::int64_t position_ = 0;      // raw offset after the read buffer, or of the pending bytes
  std::int64_t buffer_start_ = 0;  // raw offset of the read buffer's first byte
  std::vector<std::uint8_t> read_buffer_;
  std::size_t read_next_ = 0, read_end_ = 0;
  std::vector<std::uint32_t> crlf_at_;  // text: buffer indexes of LFs that were CR LF
  bool at_ctrl_z_ = false;              // text: a Ctrl-Z ended the data at position_
  std::vector<std::uint8_t> pending_;   // bytes to write, already translated
};

// ---- stream_builtins.cpp: the stream built-ins, at most 512 streams -------------------------
constexpr std::size_t kMaxStreams = 512;
std::uint32_t bi_fopen(vm::Args args);   // name, mode → stream / 0
std::uint32_t bi_fclose(vm::Args args);  // stream → 0 / -1
std::uint32_t bi_fread(vm::Args args);   // buffer, size, count, stream → whole elements read
std::uint32_t bi_fwrite(vm::Args args);  // buffer, size, count, stream → whole elements written
std::uint32_t bi_fseek(vm::Args args);   // stream, offset, origin → 0 / -1
std::uint32_t bi_ftell(vm::Args args);   // stream → position / -1
std::uint32_t bi_fgets(vm::Args args);   // buffer, size, stream → buffer / 0 at the end
std::uint32_t bi_fputs(vm::Args args);   // string, stream → 0 / -1

// ---- system_file.cpp: save data bound to a memory block ---------------------------------------
constexpr std::size_t kMaxPathBytes = 259;  // a path and its terminator fit in 260 bytes
// Writes the registered block to its file a last time and forgets the registration (after the
// VM threads have ended); false when nothing is registered or the write fails.
bool flush_system_file();
std::uint32_t bi_sysfile(vm::Args args);  // path, block, size → 1 loaded / 0
std::uint32_t bi_sysio(vm::Args args);    // direction (non-zero write, 0 read) → 1 / 0

// ---- written_files.cpp: who hears of the files scripts write --------------------------------
// The player's list of save files listens here: the system file after each write, an INI file
// after each change, a stream file opened for writing.
enum class WrittenFile { system_file, ini, stream };
using WrittenFileHook = void (*)(const std::string& absolute_host_path, WrittenFile kind);
void set_written_file_hook(WrittenFileHook hook);  // null: none
// Tells the hook, the path made absolute against the current folder (the game folder).
void tell_written_file(const std::string& host_path, WrittenFile kind);

// ---- wildcard.cpp: file-name wildcards ------------------------------------------------------
// `*` any run, `?` one character (a double-byte character is one), letters without regard to
// case; "*.*" matches every name.
bool match_wildcard(std::string_view pattern, std::string_view name);

// ---- file_info.cpp: attributes, sizes and times -----------------------------------------------
constexpr std::uint32_t kAttributeReadOnly = 0x01, kAttributeHidden = 0x02, kAttributeDirectory = 0x10,
                        kAttributeArchive = 0x20;
struct FileInfo {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  platform::UnixTime creation{}, access{}, write{};
  std::uint64_t creation_time = 0, access_time = 0, write_time = 0;  // FILETIMEs
};
// Attribute bits of a host file mode and name.
std::uint32_t windows_attributes(std::uint32_t mode, std::string_view name);
// Follows symbolic links; nullopt when the file does not exist.
std::optional<FileInfo> file_info(const std::string& host_path);
std::uint32_t bi_file_size(vm::Args args);      // path → low 32 bits of the size / 0
std::uint32_t bi_file_getattr(vm::Args args);   // path → attributes / -1
std::uint32_t bi_file_setattr(vm::Args args);   // path, attributes → 1 / 0 (read-only applied)
std::uint32_t bi_file_gettime(vm::Args args);   // path, creation, access, write records → 1 / 0
std::uint32_t bi_file_settime(vm::Args args);   // path, creation, access, write records → 1 / 0

// ---- find.cpp: file search ----------------------------------------------------------------------
struct FoundFile {
  std::string name;  // code page 932
  FileInfo info;
};
struct Search {
  std::vector<FoundFile> files;
  std::size_t next = 0;
};
// The matches of a script path whose last component is a wildcard, "." and ".." first, then
// by name; nullopt when the folder cannot be read.
std::optional<std::vector<FoundFile>> find_files(std::string_view pattern);
std::uint32_t bi_find_first(vm::Args args);  // pattern, record → handle / -1
std::uint32_t bi_find_next(vm::Args args);   // handle, record → 1 / 0
std::uint32_t bi_find_close(vm::Args args);  // handle → 1 / 0
std::uint32_t bi_file_check(vm::Args args);  // path or pattern → 1 / 0

// ---- file_operations.cpp: copying, moving, deleting -------------------------------------------
// Host paths. A copy refuses a read-only or non-file destination and, with fail_if_exists,
// any existing one; a move never replaces its destination.
bool copy_file(const std::string& from, const std::string& to, bool fail_if_exists);
bool move_file(const std::string& from, const std::string& to);
std::uint32_t bi_file_copy(vm::Args args);    // source, destination, fail if exists → 1 / 0
std::uint32_t bi_file_move(vm::Args args);    // source, destination → 1 / 0
std::uint32_t bi_file_delete(vm::Args args);  // path → 1 / 0

// ---- folders.cpp: folders and the system folders ----------------------------------------------
// The host path of the script path at `address`; nullopt when it is unreadable or unconvertible.
std::optional<std::string> mapped_path(std::uint32_t address);
// The stand-in Windows folder (made with its system32 on first use); empty when it cannot be.
std::string windows_folder();
// Host path of a Windows folder number: 5 documents, 0x10 desktop, 0x1A configuration,
// 0x1C data, 0x28 home, 36 Windows, 37 system32; empty for any other.
std::string system_folder(std::int32_t code);
std::uint32_t bi_dir_getpath(vm::Args args);  // code, buffer → length / 0
std::uint32_t bi_dir_getcur(vm::Args args);   // buffer → length / 0
std::uint32_t bi_dir_setcur(vm::Args args);   // path → 1 / 0
std::uint32_t bi_dir_create(vm::Args args);   // path → 1 / 0 (one level)
std::uint32_t bi_dir_delete(vm::Args args);   // path → 1 / 0 (empty folders)

// ---- ini_builtins.cpp: the ini_* built-ins ------------------------------------------------------
// Names each ended by a NUL.
std::string ini_name_list(const std::vector<std::string>& names);
// What a buffer of `buffer_size` bytes receives of a name list: all of it and a closing NUL,
// or the part that fits ended by two NULs.
std::string ini_list_into(std::string_view list, std::size_t buffer_size);
std::uint32_t bi_ini_seti(vm::Args args);  // section, key, value, file → 1 / 0
std::uint32_t bi_ini_sets(vm::Args args);  // section, key, string, file → 1 / 0
std::uint32_t bi_ini_geti(vm::Args args);  // section, key, default, file → value
std::uint32_t bi_ini_gets(vm::Args args);  // section, key, default, buffer, size, file → length

}  // namespace vorane::files
