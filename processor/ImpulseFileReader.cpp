#include "ImpulseFileReader.h"
#include "PcmHeaderCheck.h"

#include <FLAC/stream_decoder.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek
{

// Reads the opened file through its descriptor, each stream at its own
// position, so that the reader and the whole-file decoders never move each
// other's place in the file. While watching, remembers the first position the
// reader seeks to.
class ImpulseFileReader::WatchedStream : public juce::InputStream
{
public:
    WatchedStream (int descriptorToRead, juce::int64 fileLength) : descriptor (descriptorToRead), length (fileLength) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (watching && firstPosition < 0)
            firstPosition = newPosition;

        if (newPosition < 0)
            return false;

        position = newPosition;
        return true;
    }

    int read (void* destination, int bytes) override
    {
        if (bytes <= 0)
            return 0;

        ssize_t got;
        do
            got = ::pread (descriptor, destination, (size_t) bytes, (off_t) position);
        while (got < 0 && errno == EINTR);

        if (got <= 0)
            return 0;

        position += got;
        return (int) got;
    }

    void watch()
    {
        watching = true;
        firstPosition = -1;
    }

    void stopWatching() { watching = false; }

    // Where the first seek while watching went; -1 if there was none.
    juce::int64 firstSeek() const { return firstPosition; }

private:
    const int descriptor;
    const juce::int64 length;
    juce::int64 position = 0;
    bool watching = false;
    juce::int64 firstPosition = -1;
};

namespace
{
bool isPcmFormat (const juce::AudioFormat* format)
{
    return dynamic_cast<const juce::WavAudioFormat*> (format) != nullptr
        || dynamic_cast<const juce::AiffAudioFormat*> (format) != nullptr;
}

// Whether the framework's reader for this format would hang on the file's
// header, or allocate what a damaged chunk declares, before it reads any audio.
bool headerWouldHangOrFlood (const juce::AudioFormat* format, int descriptor, juce::int64 length)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (format) != nullptr)
        return wavHeaderWouldHangOrFlood (descriptor, length);
    if (dynamic_cast<const juce::AiffAudioFormat*> (format) != nullptr)
        return aiffHeaderWouldHangOrFlood (descriptor, length);
    return false;
}

// The framework's WAV and AIFF readers copy whole frames through a buffer of
// 5,760 bytes. A frame wider than that fits no time, and the reader loops for
// ever on the first read; a damaged channel count in a header is enough. The
// WAV reader may also take a frame's size from the bytes per second, and the
// bits per sample from that, rounded down: the frame is then less than one
// bit per channel wider than the two fields say. Refused here with that bit
// counted: more than 1,396 channels of 32 bits, or 2,710 of 16.
bool framesMayBeTooWideToRead (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 readerBufferBits = 8 * 480 * 3 * 4;
    return (juce::int64) reader.numChannels * ((juce::int64) reader.bitsPerSample + 1) > readerBufferBits;
}

// A named pipe or a character device opened for reading can wait for a
// writer for ever, and one that never ends (/dev/zero) is read for ever. The
// open itself must not wait, so it does not; whether the file is a regular one
// is then asked of the opened descriptor, not of the path, which another
// program could replace in between.
int openRegularFile (const juce::File& file)
{
    int descriptor;
    do
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (descriptor < 0 && errno == EINTR);

    if (descriptor < 0)
        return -1;

    struct stat status {};
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return -1;
    }

    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

juce::int64 lengthOf (int descriptor)
{
    struct stat status {};
    return ::fstat (descriptor, &status) == 0 ? (juce::int64) status.st_size : 0;
}

// A stdio stream of its own over the opened file, from its start, for the
// libraries that read through one; closed by whoever it is handed to.
FILE* openStdioStream (int descriptor)
{
    const int copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;

    FILE* stream = ::fdopen (copy, "rb");
    if (stream == nullptr)
    {
        ::close (copy);
        return nullptr;
    }

    std::rewind (stream);
    return stream;
}

// Decodes every frame, counting samples; a frame that fails its checksum, a
// lost sync or an audio checksum that does not match makes the file damaged.
juce::int64 decodableFlacSamples (int descriptor)
{
    struct Tally
    {
        juce::int64 samples = 0;
        bool damaged = false;
    };

    FILE* stream = openStdioStream (descriptor);
    if (stream == nullptr)
        return -1;

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        std::fclose (stream);
        return -1;
    }

    Tally tally;
    FLAC__stream_decoder_set_md5_checking (decoder, true);

    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
    {
        static_cast<Tally*> (data)->samples += (juce::int64) frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<Tally*> (data)->damaged = true;
    };

    // The decoder owns the stream from here and closes it when it is finished.
    bool complete = FLAC__stream_decoder_init_FILE (decoder, stream, write, nullptr, error, &tally)
                    == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    complete = complete && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    complete = FLAC__stream_decoder_finish (decoder) && complete; // false for an audio checksum that does not match
    FLAC__stream_decoder_delete (decoder);

    return complete && ! tally.damaged ? tally.samples : -1;
}

// A whole Ogg stream ends with a page marked as its last. A file cut short
// decodes without a fault up to the cut, and the length it declares is read
// from its last page that survived, so only the missing mark tells it apart.
bool endsWithLastPage (int descriptor, juce::int64 length)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);

    bool lastPageSeen = false;
    juce::int64 offset = 0;

    while (offset < length)
    {
        constexpr long chunk = 65536;
        char* buffer = ogg_sync_buffer (&sync, chunk);
        if (buffer == nullptr)
            break;

        const ssize_t got = ::pread (descriptor, buffer, (size_t) chunk, (off_t) offset);
        if (got <= 0)
            break;

        offset += got;
        ogg_sync_wrote (&sync, (long) got);

        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout (&sync, &page)) != 0)
            if (result > 0)
                lastPageSeen = ogg_page_eos (&page) != 0;
    }

    ogg_sync_clear (&sync);
    return lastPageSeen;
}

// Decodes the whole stream, counting samples; a hole in the data (garbage
// between pages, a lost sync, a corrupt page) or a stream without its last
// page makes the file damaged.
juce::int64 decodableVorbisSamples (int descriptor, juce::int64 length)
{
    FILE* stream = openStdioStream (descriptor);
    if (stream == nullptr)
        return -1;

    OggVorbis_File vorbis;
    if (ov_open (stream, &vorbis, nullptr, 0) != 0)
    {
        std::fclose (stream); // left to the caller when the open fails
        return -1;
    }

    juce::int64 samples = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float (&vorbis, &pcm, 4096, &section);
        if (got == 0)
            break;
        if (got < 0)
        {
            samples = -1;
            break;
        }
        samples += got;
    }

    ov_clear (&vorbis); // closes the stream

    return samples >= 0 && endsWithLastPage (descriptor, length) ? samples : -1;
}
} // namespace

ImpulseFileReader::ImpulseFileReader (juce::AudioFormatManager& formats, const juce::File& fileToRead)
    : descriptor (openRegularFile (fileToRead))
{
    if (descriptor < 0)
        return;

    const auto length = lengthOf (descriptor);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* candidate = formats.getKnownFormat (i);

        if (! candidate->canHandleFile (fileToRead))
            continue;

        if (headerWouldHangOrFlood (candidate, descriptor, length))
            return;

        // The format deletes the stream if it cannot open it; the reader owns it otherwise.
        auto* watched = new WatchedStream (descriptor, length);
        if (auto* opened = candidate->createReaderFor (watched, true))
        {
            reader.reset (opened);
            if (isPcmFormat (candidate) && framesMayBeTooWideToRead (*reader))
            {
                reader.reset();
                return;
            }
            stream = watched;
            format = candidate;
            return;
        }
    }
}

ImpulseFileReader::~ImpulseFileReader()
{
    reader.reset(); // its stream reads through the descriptor

    if (descriptor >= 0)
        ::close (descriptor);
}

bool ImpulseFileReader::holdsDeclaredAudio()
{
    if (reader == nullptr)
        return false;

    const auto declared = reader->lengthInSamples;

    if (isPcmFormat (format))
    {
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (bytesPerFrame <= 0)
            return false;

        // Reading the first frame shows where the audio starts.
        float first = 0.0f;
        float* destination[] { &first };
        stream->watch();
        reader->read (destination, 1, 0, 1);
        stream->stopWatching();

        if (stream->firstSeek() < 0)
            return false;

        const auto bytesAfterStart = stream->getTotalLength() - stream->firstSeek();
        return declared <= bytesAfterStart / bytesPerFrame;
    }

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        return decodableFlacSamples (descriptor) == declared;

    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        return decodableVorbisSamples (descriptor, stream->getTotalLength()) == declared;

    return true;
}

} // namespace tovek
