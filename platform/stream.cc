// Streams of the platform layer: each reads and writes its file in blocks
// through its own buffer with the system's calls, applies the text-mode
// rules in stream_get, stream_put and the block calls, and writes through
// the temporary file behind every written stream, named or unnamed.
#include <string.h>

#include "platform-internal.h"
#include "platform.h"

const char temporary_suffix[] = ".ti89tmp";

// Puts |name| and then |suffix| into |buffer| of |size| bytes. Returns 0,
// or -1 when they do not fit (the buffer then holds no name). Every file
// written has its names built here, so no format is parsed.
static int join_name(char* buffer, int size, const char* name, const char* suffix) {
  size_t name_length = strlen(name);
  size_t suffix_length = strlen(suffix);
  if (name_length + suffix_length >= (size_t)size) {
    buffer[0] = '\0';
    return -1;
  }
  memcpy(buffer, name, name_length);
  memcpy(buffer + name_length, suffix, suffix_length + 1);
  return 0;
}

// The temporary name of |stream|'s file into |temporary|. Returns 0, or -1
// when it does not fit.
static int temporary_name(const Stream* stream, char* temporary, int size) {
  return join_name(temporary, size, stream->path, temporary_suffix);
}

static const int temporary_name_size = (int)sizeof(Stream::path) + 16;

static ReplaceGuard replace_guard = nullptr;
static void* replace_guard_context = nullptr;
static int* replacement_seen = nullptr;
static int replacement_error = 0;

static int open_stream(Stream* stream, const char* path, const char* mode, int in_start_dir) {
  stream->file = nullptr;
  stream->text_mode = strchr(mode, 't') != nullptr;
  stream->ended = 0;
  stream->failed = 0;
  stream->read_failed = 0;
  stream->error = 0;
  stream->writing = mode[0] != 'r';
  stream->unnamed = 0;
  stream->in_start_dir = in_start_dir;
  stream->next = 0;
  stream->end = 0;
  stream->at_end = 0;
  stream->put_limit = stream->writing ? stream_buffer_size : 0;
  stream->buffer_start = 0;
  stream->size = -1;
  stream->path[0] = '\0';
  if (!stream->writing) {
    stream->file = platform_open_for_reading(path, in_start_dir, &stream->size);
    return stream->file ? 0 : -1;
  }
  char temporary[temporary_name_size];
  if (join_name(stream->path, sizeof stream->path, path, "") != 0 ||
      temporary_name(stream, temporary, sizeof temporary) != 0)
    return -1;
  // A guarded stream's temporary file has a name, for the guard to read.
  stream->file =
      platform_create_output(path, temporary, in_start_dir, !replace_guard, &stream->unnamed);
  return stream->file ? 0 : -1;
}

int stream_open(Stream* stream, const char* path, const char* mode) {
  return open_stream(stream, path, mode, 0);
}

int stream_open_at_start(Stream* stream, const char* name, const char* mode) {
  return open_stream(stream, name, mode, 1);
}

// Keeps the system's reason of the first call of |stream| that failed.
static void keep_error(Stream* stream) {
  if (stream->error == 0) stream->error = system_error();
}

// Closes the file; for a written stream, removes its temporary file too (an
// unnamed one vanishes with its close). A failed close of a file read loses
// nothing: it is not reported.
static int close_and_remove(Stream* stream) {
  platform_close(stream->file);
  stream->file = nullptr;
  stream->ended = 0;
  if (!stream->writing || stream->unnamed) return 0;
  char temporary[temporary_name_size];
  if (temporary_name(stream, temporary, sizeof temporary) != 0) return -1;
  return platform_remove_temporary(temporary, stream->in_start_dir);
}

int guarded_replacement_error() { return replacement_error; }

void set_replace_guard(ReplaceGuard guard, void* context, int* replacement) {
  replace_guard = guard;
  replace_guard_context = guard ? context : nullptr;
  replacement_seen = guard ? replacement : nullptr;
  if (guard) replacement_error = 0;
  if (replacement_seen) *replacement_seen = REPLACEMENT_NOT_TRIED;
}

// How put_in_place ended.
enum Placing {
  PLACED,
  NOT_PLACED,  // nothing changed: the temporary file is to be removed
  // The new file is in, but the old one still lies at the temporary name,
  // which is left as it is.
  OLD_LEFT_AT_TEMPORARY,
};

// The longest name that a guard can give for the file replaced.
static const int kept_name_size = 1024;

// Asks the guard where the file to be replaced goes, with the guard off
// meanwhile (the files it writes itself are not guarded), then puts the new
// file in, keeping the old one there. Returns a Placing.
static Placing put_in_place_guarded(const char* temporary, Stream* stream) {
  ReplaceGuard guard = replace_guard;
  int* seen = replacement_seen;
  char kept[kept_name_size];
  kept[0] = '\0';
  replace_guard = nullptr;
  int verdict = guard(replace_guard_context, temporary, stream->path, stream->in_start_dir, kept,
                      sizeof kept);
  replace_guard = guard;
  int kept_as = verdict == 0
                    ? platform_replace_keeping(temporary, stream->path, kept, stream->in_start_dir)
                    : KEEPING_NAME_TAKEN;
  int replacement = REPLACEMENT_FAILED;
  Placing placing = NOT_PLACED;
  switch (kept_as) {
    case KEEPING_REPLACED:
      replacement = REPLACED_AND_KEPT;
      placing = PLACED;
      break;
    case KEEPING_NEW_NAME:
      replacement = REPLACED_NOTHING;
      placing = PLACED;
      break;
    case KEEPING_NAME_TAKEN: replacement = REPLACEMENT_HELD_BACK; break;
    case KEEPING_OLD_AT_TEMPORARY:
      replacement = REPLACED_OLD_AT_TEMPORARY;
      placing = OLD_LEFT_AT_TEMPORARY;
      break;
    default: break;
  }
  bool failed = replacement == REPLACEMENT_FAILED || replacement == REPLACED_OLD_AT_TEMPORARY;
  if (failed) keep_error(stream);
  replacement_error = failed ? stream->error : 0;
  if (seen) *seen = replacement;
  return placing;
}

// Puts the finished temporary file in place: renamed over the old file, or,
// while a guard is set, keeping the old one. Returns a Placing.
static Placing put_in_place(const char* temporary, Stream* stream) {
  if (replace_guard) return put_in_place_guarded(temporary, stream);
  if (platform_put_in_place(temporary, stream->path, stream->in_start_dir) == 0) return PLACED;
  keep_error(stream);
  return NOT_PLACED;
}

// Writes out the bytes of a written stream's buffer. Returns 0, or -1 when
// they could not all be written, or an earlier write failed: the stream is
// failed then and the bytes are dropped.
static int flush_buffer(Stream* stream) {
  int count = stream->next;
  stream->next = 0;
  stream->buffer_start += count;
  if (stream->failed) return -1;
  if (count == 0 || platform_write(stream->file, stream->buffer, count) == 0) return 0;
  keep_error(stream);
  stream->failed = 1;
  return -1;
}

// Finishes a written stream of an unnamed file, once its buffer was written
// out (|whole| when every write succeeded): ends the file as a close would,
// then links it in under its name. Returns 0, or -1 (nothing linked in).
static int finish_unnamed(Stream* stream, int whole) {
  void* file = stream->file;
  stream->file = nullptr;
  int ended = platform_end_unnamed(file) == 0;
  if (!ended) keep_error(stream);
  char temporary[temporary_name_size];
  temporary_name(stream, temporary, sizeof temporary);
  int linked = whole && ended &&
               platform_link_unnamed(file, temporary, stream->path, stream->in_start_dir) == 0;
  if (whole && ended && !linked) keep_error(stream);
  platform_release_unnamed(file);
  return linked ? 0 : -1;
}

int stream_finish(Stream* stream) {
  if (!stream->file) return -1;
  if (!stream->writing) return close_and_remove(stream);
  // Every write so far is on its way to the disk or in the buffer: a failure
  // of any of them shows in the flush, the failed flag or the close.
  int whole = flush_buffer(stream) == 0;
  if (stream->unnamed) return finish_unnamed(stream, whole);
  int closed = platform_close(stream->file) == 0;
  if (!closed) keep_error(stream);
  stream->file = nullptr;
  char temporary[temporary_name_size];
  temporary_name(stream, temporary, sizeof temporary);
  Placing placing = whole && closed ? put_in_place(temporary, stream) : NOT_PLACED;
  if (placing == PLACED) return 0;
  if (placing == NOT_PLACED) platform_remove_temporary(temporary, stream->in_start_dir);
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

// Reads |size| bytes at most from the file into |bytes|. Returns the number
// read; 0 at the end of the file and after a read error, which is kept.
static int read_file(Stream* stream, unsigned char* bytes, int size) {
  if (stream->read_failed) return 0;
  int count = platform_read(stream->file, bytes, size);
  if (count >= 0) return count;
  keep_error(stream);
  stream->read_failed = 1;
  return 0;
}

// Reads the file on from the end of the buffer into the buffer. Returns the
// number of bytes it now holds; 0 at the end of the file or after a read
// error.
static int refill(Stream* stream) {
  // At the end the buffer keeps what it holds, for a seek back into it.
  if (stream->writing || stream->at_end) return 0;
  int count = read_file(stream, stream->buffer, stream_buffer_size);
  if (count == 0) {
    // The buffer still holds the file's last bytes; after a read error it
    // holds what was read before it, as far as it goes.
    stream->at_end = 1;
    return 0;
  }
  stream->buffer_start += stream->end;
  stream->next = 0;
  stream->end = count;
  // A short read that reaches the size the file had when opened is its end:
  // asking again would only cost a call that reads nothing.
  if (count < stream_buffer_size && stream->size >= 0 &&
      stream->buffer_start + count >= stream->size)
    stream->at_end = 1;
  return count;
}

int stream_get_refilling(Stream* stream) {
  if (refill(stream) == 0) return EOF;
  return stream->buffer[stream->next++];
}

// Copies up to |size| bytes of the file as they stand into |bytes|. Returns
// the number copied: fewer than |size| only at the end of the file.
static int read_raw(Stream* stream, unsigned char* bytes, int size) {
  if (stream->writing) return 0;
  int stored = 0;
  while (stored < size) {
    if (stream->next == stream->end) {
      // Past the buffer's first filling, long runs go straight to the
      // caller: only the start of a file is kept for a seek back.
      int wanted = size - stored;
      if (stream->buffer_start + stream->end > 0 && wanted >= stream_buffer_size / 2 &&
          !stream->at_end) {
        int count = read_file(stream, bytes + stored, wanted);
        if (count == 0) {
          stream->at_end = 1;
          break;
        }
        stream->buffer_start += stream->end + count;
        stream->next = 0;
        stream->end = 0;
        stored += count;
        continue;
      }
      if (refill(stream) == 0) break;
    }
    int count = stream->end - stream->next;
    if (count > size - stored) count = size - stored;
    memcpy(bytes + stored, stream->buffer + stream->next, (size_t)count);
    stream->next += count;
    stored += count;
  }
  return stored;
}

int stream_read(Stream* stream, unsigned char* buffer, int size) {
  if (!stream->text_mode) return read_raw(stream, buffer, size);
  int stored = 0;
  while (stored < size && !stream->ended) {
    int wanted = size - stored;
    int count = read_raw(stream, buffer + stored, wanted);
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
    if (count < wanted) break;  // the end of the file
  }
  return stored;
}

int stream_put_flushing(Stream* stream, int byte) {
  if (!stream->writing || flush_buffer(stream) != 0) return -1;
  stream->buffer[stream->next++] = (unsigned char)byte;
  return 0;
}

// Puts |count| bytes as they stand into the buffer, writing it out whenever
// it is full; a run of half the buffer or more that finds it empty goes out
// from where it is, without a copy. Returns 0, or -1 when a write failed.
static int put_block(Stream* stream, const unsigned char* bytes, int count) {
  while (count > 0) {
    if (stream->next == stream_buffer_size && flush_buffer(stream) != 0) return -1;
    if (stream->next == 0 && count >= stream_buffer_size / 2) {
      if (platform_write(stream->file, bytes, count) != 0) {
        keep_error(stream);
        stream->failed = 1;
        return -1;
      }
      stream->buffer_start += count;
      return 0;
    }
    int room = stream_buffer_size - stream->next;
    int taken = count < room ? count : room;
    memcpy(stream->buffer + stream->next, bytes, (size_t)taken);
    stream->next += taken;
    bytes += taken;
    count -= taken;
  }
  return 0;
}

int stream_write(Stream* stream, const unsigned char* bytes, int count) {
  if (stream->failed) return -1;
  if (!stream->writing) {
    stream->failed = 1;
    return -1;
  }
  if (!stream->text_mode) return put_block(stream, bytes, count);
  // Lines go straight into the buffer with their 13 10 ends: a run is cut
  // where the buffer is full, leaving room for the two bytes of a line end.
  const unsigned char* end = bytes + count;
  while (bytes < end) {
    if (stream->next > stream_buffer_size - 2 && flush_buffer(stream) != 0) return -1;
    size_t left = (size_t)(end - bytes);
    size_t fits = (size_t)(stream_buffer_size - stream->next - 1);
    size_t length = left < fits ? left : fits;
    const unsigned char* line_feed = (const unsigned char*)memchr(bytes, 10, length);
    if (line_feed) length = (size_t)(line_feed - bytes);
    memcpy(stream->buffer + stream->next, bytes, length);
    stream->next += (int)length;
    bytes += length;
    if (line_feed) {
      stream->buffer[stream->next++] = 13;
      stream->buffer[stream->next++] = 10;
      ++bytes;
    }
  }
  return 0;
}

int stream_seek(Stream* stream, long offset, int origin) {
  stream->ended = 0;
  // Back (or on) into what the buffer of a read file holds: no call at all.
  if (!stream->writing && origin == SEEK_SET && offset >= stream->buffer_start &&
      offset <= stream->buffer_start + stream->end) {
    stream->next = (int)(offset - stream->buffer_start);
    return 0;
  }
  long long position = -1;
  if (!stream->writing || flush_buffer(stream) == 0)
    position = platform_seek(stream->file, offset, origin);
  if (position < 0) {
    keep_error(stream);
    if (stream->writing) stream->failed = 1;
    return -1;
  }
  stream->buffer_start = position;
  stream->next = 0;
  stream->end = 0;
  stream->at_end = 0;
  return 0;
}

long stream_tell(Stream* stream) { return (long)(stream->buffer_start + stream->next); }
