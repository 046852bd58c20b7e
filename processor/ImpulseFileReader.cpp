#include "ImpulseFileReader.h"
#include "CanonicalPcmHeader.h"
#include "PcmLayout.h"

#include <FLAC/stream_decoder.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek
{

// Reads the opened file through its descriptor, at a position of its own, so
// that the reader and the whole-file decoders never move each other's place
// in the file: a header the product wrote, if any, and then a span of the
// file. A read within the span that finds fewer bytes than it holds finds the
// file shorter than it was when opened, and that is remembered.
class ImpulseFileReader::FileStream : public juce::InputStream
{
public:
    FileStream (int descriptorToRead, juce::MemoryBlock headerToShow, juce::int64 start, juce::int64 length)
        : descriptor (descriptorToRead), header (std::move (headerToShow)), spanStart (start),
          totalLength ((juce::int64) header.getSize() + length)
    {
    }

    juce::int64 getTotalLength() override { return totalLength; }
    // A file found cut ends there: a decoder that asked again for what a
    // read did not give, as the FLAC decoder does, would ask for ever.
    bool isExhausted() override { return position >= totalLength || shortOfTheFile; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0)
            return false;

        position = newPosition;
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;

        if (bytes > 0 && position < headerSize)
        {
            const auto n = (int) juce::jmin ((juce::int64) bytes, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
            done += n;
            position += n;
        }

        while (done < bytes && position < totalLength)
        {
            const auto wanted = (size_t) juce::jmin ((juce::int64) (bytes - done), totalLength - position);
            ssize_t got;
            do
                got = ::pread (descriptor, out + done, wanted, (off_t) (spanStart + position - headerSize));
            while (got < 0 && errno == EINTR);

            if (got <= 0)
            {
                shortOfTheFile = true;
                break;
            }
            done += (int) got;
            position += got;
        }

        return done;
    }

    bool cameUpShort() const noexcept { return shortOfTheFile; }

private:
    const int descriptor;
    const juce::MemoryBlock header;
    const juce::int64 spanStart, totalLength;
    juce::int64 position = 0;
    bool shortOfTheFile = false;
};

// The format's reader, whose reads fail once its stream has found the file
// shorter than it was: the framework's readers take what is missing as
// silence. Everything else is the format's reader's own.
class ImpulseFileReader::ShortReadRefusingReader : public juce::AudioFormatReader
{
public:
    ShortReadRefusingReader (std::unique_ptr<juce::AudioFormatReader> formatReader, const FileStream& itsStream)
        : juce::AudioFormatReader (nullptr, formatReader->getFormatName()), source (std::move (formatReader)), stream (itsStream)
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
        metadataValues = source->metadataValues;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
            && ! stream.cameUpShort();
    }

    juce::AudioChannelSet getChannelLayout() override { return source->getChannelLayout(); }

private:
    const std::unique_ptr<juce::AudioFormatReader> source;
    const FileStream& stream; // owned by the source
};

namespace
{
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

    fileLength = lengthOf (descriptor);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* candidate = formats.getKnownFormat (i);

        if (! candidate->canHandleFile (fileToRead))
            continue;

        std::unique_ptr<FileStream> stream;
        const bool wav = dynamic_cast<juce::WavAudioFormat*> (candidate) != nullptr;
        if (wav || dynamic_cast<juce::AiffAudioFormat*> (candidate) != nullptr)
        {
            const auto reading = wav ? readWavLayout (descriptor, fileLength) : readAiffLayout (descriptor, fileLength);
            if (! reading.layout)
            {
                why = reading.refusal;
                return;
            }

            const auto& layout = *reading.layout;
            const auto bytes = layout.frames * layout.bytesPerFrame();
            pcmHoldsItsFrames = bytes <= fileLength - layout.dataStart;
            stream = std::make_unique<FileStream> (descriptor, canonicalPcmHeader (layout), layout.dataStart, bytes);
        }
        else
        {
            stream = std::make_unique<FileStream> (descriptor, juce::MemoryBlock(), 0, fileLength);
        }

        // The format deletes the stream if it cannot open it; the reader owns it otherwise.
        const auto& watched = *stream;
        if (auto* opened = candidate->createReaderFor (stream.release(), true))
        {
            reader = std::make_unique<ShortReadRefusingReader> (std::unique_ptr<juce::AudioFormatReader> (opened), watched);
            format = candidate;
            return;
        }
        pcmHoldsItsFrames.reset();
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

    if (pcmHoldsItsFrames)
        return *pcmHoldsItsFrames;

    const auto declared = reader->lengthInSamples;

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        return decodableFlacSamples (descriptor) == declared;

    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        return decodableVorbisSamples (descriptor, fileLength) == declared;

    return true;
}

} // namespace tovek
