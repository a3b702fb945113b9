// Streams of the platform layer: binary stdio underneath on every platform,
// with the text-mode rules applied by stream_get and stream_put, and the
// temporary file behind every written stream.
#include <string.h>

#include "platform-internal.h"
#include "platform.h"

const char temporary_suffix[] = ".ti89tmp";

// The temporary name of |stream|'s file into |temporary|. Returns 0, or -1
// when it does not fit.
static int temporary_name(const Stream* stream, char* temporary, int size) {
  int length = snprintf(temporary, (size_t)size, "%s%s", stream->path, temporary_suffix);
  return length > 0 && length < size ? 0 : -1;
}

static const int temporary_name_size = (int)sizeof(Stream::path) + 16;

static int open_stream(Stream* stream, const char* path, const char* mode, int in_start_dir) {
  stream->file = nullptr;
  stream->text_mode = strchr(mode, 't') != nullptr;
  stream->ended = 0;
  stream->failed = 0;
  stream->writing = mode[0] != 'r';
  stream->in_start_dir = in_start_dir;
  stream->path[0] = '\0';
  if (!stream->writing) {
    FILE* file = platform_open_for_reading(path, in_start_dir);
    if (!file) return -1;
    if (platform_is_folder(file)) {
      fclose(file);
      return -1;
    }
    stream->file = file;
    return 0;
  }
  int length = snprintf(stream->path, sizeof stream->path, "%s", path);
  char temporary[temporary_name_size];
  if (length < 0 || length >= (int)sizeof stream->path ||
      temporary_name(stream, temporary, sizeof temporary) != 0)
    return -1;
  stream->file = platform_create_temporary(path, temporary, in_start_dir);
  return stream->file ? 0 : -1;
}

int stream_open(Stream* stream, const char* path, const char* mode) {
  return open_stream(stream, path, mode, 0);
}

int stream_open_at_start(Stream* stream, const char* name, const char* mode) {
  return open_stream(stream, name, mode, 1);
}

// Closes the file; for a written stream, removes its temporary file too.
static int close_and_remove(Stream* stream) {
  fclose(stream->file);
  stream->file = nullptr;
  stream->ended = 0;
  if (!stream->writing) return 0;
  char temporary[temporary_name_size];
  if (temporary_name(stream, temporary, sizeof temporary) != 0) return -1;
  return platform_remove_temporary(temporary, stream->in_start_dir);
}

static ReplaceGuard replace_guard = nullptr;
static ReplacedFileCheck replaced_file_check = nullptr;
static void* replace_guard_context = nullptr;

void set_replace_guard(ReplaceGuard guard, ReplacedFileCheck replaced_check, void* context) {
  replace_guard = guard;
  replaced_file_check = replaced_check;
  replace_guard_context = context;
}

// Asks the guard, which is off meanwhile: the files it writes itself are
// not guarded.
static int guard_allows(const char* temporary, const Stream* stream) {
  ReplaceGuard guard = replace_guard;
  if (!guard) return 1;
  replace_guard = nullptr;
  int verdict = guard(replace_guard_context, temporary, stream->path, stream->in_start_dir);
  replace_guard = guard;
  return verdict == 0;
}

// Puts the finished temporary file in place. A guarded stream exchanges it
// with the old file where it can, so that the check sees the very file that
// was replaced, however late it changed. Returns 0, or -1 (nothing changed).
static int put_in_place(const char* temporary, const Stream* stream) {
  if (!replace_guard) return platform_put_in_place(temporary, stream->path, stream->in_start_dir);
  switch (platform_exchange_into_place(temporary, stream->path, stream->in_start_dir)) {
    case EXCHANGED: {
      ReplaceGuard guard = replace_guard;
      replace_guard = nullptr;
      if (replaced_file_check)
        replaced_file_check(replace_guard_context, temporary, stream->in_start_dir);
      replace_guard = guard;
      platform_remove_temporary(temporary, stream->in_start_dir);
      return 0;
    }
    case PUT_IN_PLACE: return 0;
    default: return -1;
  }
}

int stream_finish(Stream* stream) {
  if (!stream->file) return -1;
  if (!stream->writing) return close_and_remove(stream);
  // Every write so far is in the stdio buffer or on its way to the disk: a
  // failure of any of them shows in the flush, the error flag or the close.
  int whole = !stream->failed && fflush(stream->file) == 0 && !ferror(stream->file);
  if (whole && platform_fault(FAULT_CLOSE) != 0) whole = 0;
  int closed = fclose(stream->file) == 0;
  stream->file = nullptr;
  char temporary[temporary_name_size];
  temporary_name(stream, temporary, sizeof temporary);
  if (whole && closed && guard_allows(temporary, stream) && put_in_place(temporary, stream) == 0)
    return 0;
  platform_remove_temporary(temporary, stream->in_start_dir);
  return -1;
}

int stream_close(Stream* stream) {
  if (!stream->file) return 0;
  return close_and_remove(stream);
}

int write_whole_file(const char* path, const char* data, long length) {
  Stream file;
  if (stream_open(&file, path, "wb") != 0) return -1;
  const long block = 1 << 20;
  for (long at = 0; at < length; at += block) {
    int count = (int)(length - at < block ? length - at : block);
    if (stream_write(&file, (const unsigned char*)data + at, count) != 0) {
      stream_close(&file);
      return -1;
    }
  }
  return stream_finish(&file);
}

int stream_put_string(Stream* stream, const char* text) {
  return stream_write(stream, (const unsigned char*)text, (int)strlen(text));
}

int stream_read(Stream* stream, unsigned char* buffer, int size) {
  if (!stream->text_mode) return (int)fread(buffer, 1, (size_t)size, stream->file);
  int stored = 0;
  while (stored < size && !stream->ended) {
    int wanted = size - stored;
    int count = (int)fread(buffer + stored, 1, (size_t)wanted, stream->file);
    unsigned char* end = buffer + stored + count;
    if (unsigned char* stop = (unsigned char*)memchr(buffer + stored, 26, (size_t)count)) {
      end = stop;
      stream->ended = 1;
    }
    // Drops the bytes 13 in place, moving each run between two of them down.
    unsigned char* kept =
        (unsigned char*)memchr(buffer + stored, 13, (size_t)(end - buffer - stored));
    if (!kept) kept = end;
    for (unsigned char* at = kept; at < end;) {
      ++at;  // a 13
      unsigned char* next_13 = (unsigned char*)memchr(at, 13, (size_t)(end - at));
      if (!next_13) next_13 = end;
      memmove(kept, at, (size_t)(next_13 - at));
      kept += next_13 - at;
      at = next_13;
    }
    stored = (int)(kept - buffer);
    if (count < wanted) break;  // the end of the file: asking again costs a read
  }
  return stored;
}

// Text-mode output is gathered here with its 13 10 line ends, so that lines
// go out in large writes rather than one call each.
static unsigned char expanded[65536];

// Hands |count| bytes to stdio. Returns 0, or -1 when not all were taken.
static int put_block(Stream* stream, const void* bytes, size_t count) {
  if (count == 0 || fwrite(bytes, 1, count, stream->file) == count) return 0;
  stream->failed = 1;
  return -1;
}

int stream_write(Stream* stream, const unsigned char* bytes, int count) {
  if (stream->failed) return -1;
  if (platform_fault(FAULT_WRITE) != 0) {
    stream->failed = 1;
    return -1;
  }
  if (!stream->text_mode) return put_block(stream, bytes, (size_t)count);
  const unsigned char* end = bytes + count;
  size_t used = 0;
  while (bytes < end) {
    const unsigned char* line_end = (const unsigned char*)memchr(bytes, 10, (size_t)(end - bytes));
    size_t length = (size_t)((line_end ? line_end : end) - bytes);
    if (used + length + 2 > sizeof expanded) {
      if (put_block(stream, expanded, used) != 0) return -1;
      used = 0;
    }
    if (length + 2 > sizeof expanded) {
      if (put_block(stream, bytes, length) != 0) return -1;
    } else {
      memcpy(expanded + used, bytes, length);
      used += length;
    }
    if (!line_end) break;
    expanded[used++] = 13;
    expanded[used++] = 10;
    bytes = line_end + 1;
  }
  return put_block(stream, expanded, used);
}

int stream_seek(Stream* stream, long offset, int origin) {
  stream->ended = 0;
  if (fseek(stream->file, offset, origin) == 0) return 0;
  if (stream->writing) stream->failed = 1;
  return -1;
}

long stream_tell(Stream* stream) { return ftell(stream->file); }
