#include "ImpulseFileReader.h"

#include <FLAC/stream_decoder.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace tovek
{

// Passes everything through to the file; while watching, remembers the first
// position the reader seeks to.
class ImpulseFileReader::WatchedStream : public juce::InputStream
{
public:
    explicit WatchedStream (const juce::File& file) : source (file) {}

    bool openedOk() const { return source.openedOk(); }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }

    bool setPosition (juce::int64 position) override
    {
        if (watching && firstPosition < 0)
            firstPosition = position;
        return source.setPosition (position);
    }

    int read (void* destination, int bytes) override { return source.read (destination, bytes); }

    void watch()
    {
        watching = true;
        firstPosition = -1;
    }

    void stopWatching() { watching = false; }

    // Where the first seek while watching went; -1 if there was none.
    juce::int64 firstSeek() const { return firstPosition; }

private:
    juce::FileInputStream source;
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

// Decodes every frame, counting samples; a frame that fails its checksum, a
// lost sync or an audio checksum that does not match makes the file damaged.
juce::int64 decodableFlacSamples (const juce::File& file)
{
    struct Tally
    {
        juce::int64 samples = 0;
        bool damaged = false;
    };

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return -1;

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

    bool complete = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &tally)
                    == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    complete = complete && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    complete = FLAC__stream_decoder_finish (decoder) && complete; // false for an audio checksum that does not match
    FLAC__stream_decoder_delete (decoder);

    return complete && ! tally.damaged ? tally.samples : -1;
}

// Decodes the whole stream, counting samples; a hole in the data (garbage
// between pages, a lost sync, a corrupt page) makes the file damaged.
juce::int64 decodableVorbisSamples (const juce::File& file)
{
    OggVorbis_File vorbis;
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
        return -1;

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

    ov_clear (&vorbis);
    return samples;
}
} // namespace

ImpulseFileReader::ImpulseFileReader (juce::AudioFormatManager& formats, const juce::File& fileToRead)
    : file (fileToRead)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* candidate = formats.getKnownFormat (i);

        if (! candidate->canHandleFile (file))
            continue;

        auto watched = std::make_unique<WatchedStream> (file);
        if (! watched->openedOk())
            continue;

        // The format deletes the stream if it cannot open it; the reader owns it otherwise.
        auto* raw = watched.release();
        if (auto* opened = candidate->createReaderFor (raw, true))
        {
            reader.reset (opened);
            stream = raw;
            format = candidate;
            return;
        }
    }
}

ImpulseFileReader::~ImpulseFileReader() = default;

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
        return decodableFlacSamples (file) == declared;

    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        return decodableVorbisSamples (file) == declared;

    return true;
}

} // namespace tovek
