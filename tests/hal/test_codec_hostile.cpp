// The image codec against damaged and hostile files made here: headers that declare huge images
// over a few bytes of data are refused before the pixel memory is taken (peak resident memory
// measured in a child process), every corrupt-data note of libjpeg refuses the file, and sound
// JPEG encodings still decode exactly as the library alone decodes them.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "RvImageCodec.h"
#include "core/ChildProcess.h"

namespace {

// >>fixtures

uint32_t readBE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void putBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Offset of the first chunk of that type (its length field), or 0.
size_t pngChunk(const std::vector<uint8_t>& file, const char* type) {
    // A PNG starts with an 8-byte signature, so the first chunk sits at 8. Each chunk is a 4-byte
    // length, a 4-byte type, its data and a 4-byte CRC, so the step is 12 + length. The guard
    // needs a whole empty chunk to fit before its type is compared. A result of 0 cannot be a real
    // chunk, since none starts before 8.
    for (size_t at = 8; at + 12 <= file.size(); at += 12 + readBE32(file, at))
        if (memcmp(file.data() + at + 4, type, 4) == 0) return at;
    return 0;
}

void fixPNGChunkCRC(std::vector<uint8_t>& file, size_t chunk) {
    const uint32_t length = readBE32(file, chunk);
    // The CRC covers the type and the data (length + 4 bytes from chunk + 4) and is stored right
    // after the data at chunk + 8 + length. Without it, libpng would refuse an edited chunk for
    // its checksum before looking at its contents.
    putBE32(file, chunk + 8 + length, static_cast<uint32_t>(crc32(0, file.data() + chunk + 4, length + 4)));
}

std::vector<uint8_t> rgbaPattern(int width, int height) {
    // size_t(width) makes the product size_t, so large sizes do not overflow int.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 29 + i / 97) & 255);
    return pixels;
}

std::vector<uint8_t> encodePNG(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    std::string error;
    // The stride is width × 4 with 4 channels. EXPECT rather than ASSERT because the function
    // returns a value; on failure the file comes back empty and the caller's checks fail instead.
    EXPECT_TRUE(RvImageEncodePNG(rgba.data(), width, height, width * 4, 4, &file, &error)) << error;
    return file;
}

// A 1×1 PNG whose header is rewritten to declare width × height (checksum fixed): a few dozen bytes.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = encodePNG(1, 1, rgbaPattern(1, 1));
    // In a freshly encoded PNG, IHDR is the first chunk. Its data holds the width at data offset 0
    // (ihdr + 8) and the height at offset 4 (ihdr + 12), both big-endian.
    const size_t ihdr = pngChunk(file, "IHDR");
    putBE32(file, ihdr + 8, width);
    putBE32(file, ihdr + 12, height);
    // Recomputing the CRC leaves the declared size as the only thing wrong with the file.
    fixPNGChunkCRC(file, ihdr);
    return file;
}

struct JPEGOptions {
    int components = 3;  // 1 grey, 3 colour
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    bool fullChroma = false;  // 4:4:4 instead of 4:2:0
    int restartRows = 0;
};

// A JPEG written by libjpeg itself: a smooth pattern, or one flat grey when flat is set.
std::vector<uint8_t> encodeJPEG(int width, int height, const JPEGOptions& o, bool flat = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // jpeg_std_error installs libjpeg's default error exit, which ends the process. That is
    // acceptable here only because these inputs are generated sound.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself with malloc, so it is released with
    // free once copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = o.components;
    info.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it. The
    // options after it override the defaults.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&info);
    info.arith_code = o.arithmetic ? TRUE : FALSE;
    // 0 writes no restart markers; 1 writes one after every MCU row.
    info.restart_in_rows = o.restartRows;
    // Component 0 is luma, which the defaults sample 2 × 2 against chroma (4:2:0). Setting it to 1
    // × 1 gives every component the same sampling, that is 4:4:4.
    if (o.fullChroma && o.components == 3)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * o.components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; x++)
            for (int c = 0; c < o.components; c++)
                row[size_t(x) * o.components + c] =
                    flat ? 128 : static_cast<uint8_t>((x * 3 + y * 5 + c * 60 + (x * y) / 16) & 255);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> file(buffer, buffer + size);
    free(buffer);
    return file;
}

// Offset of the first marker FF <code>, or 0.
size_t jpegMarker(const std::vector<uint8_t>& file, uint8_t code) {
    // Starts at 2 to step over the SOI marker. The first match is taken, so this only finds header
    // markers that come before any entropy-coded data.
    for (size_t at = 2; at + 1 < file.size(); at++)
        if (file[at] == 0xFF && file[at + 1] == code) return at;
    return 0;
}

// The frame header (baseline or progressive) rewritten to declare width × height.
std::vector<uint8_t> jpegDeclaring(std::vector<uint8_t> file, int width, int height) {
    // SOF0 (baseline) is tried first, then SOF2 (progressive), then SOF9, in the order the encoder
    // options can produce.
    size_t sof = jpegMarker(file, 0xC0);
    if (!sof) sof = jpegMarker(file, 0xC2);
    if (!sof) sof = jpegMarker(file, 0xC9);  // arithmetic
    EXPECT_NE(sof, 0u);
    // The SOF segment is the marker, a 2-byte length and a 1-byte precision, then height and
    // width, each big-endian. That puts height at +5/+6 and width at +7/+8. For example, 16384 is
    // written as 0x40, 0x00.
    file[sof + 5] = static_cast<uint8_t>(height >> 8);
    file[sof + 6] = static_cast<uint8_t>(height & 255);
    file[sof + 7] = static_cast<uint8_t>(width >> 8);
    file[sof + 8] = static_cast<uint8_t>(width & 255);
    return file;
}

// The first scan cut in its middle and the file closed with an end marker, as a file damaged in
// transfer and "repaired" by a tool.
std::vector<uint8_t> jpegWithCutScan(const std::vector<uint8_t>& file) {
    const size_t sos = jpegMarker(file, 0xDA);
    EXPECT_NE(sos, 0u);
    // The SOS length at sos + 2 counts itself but not the 2-byte marker, so entropy-coded data
    // starts at sos + 2 + length.
    const size_t scanStart = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
    size_t scanEnd = scanStart;  // the next marker that is neither a stuffed byte nor a restart
    // Inside scan data, FF 00 is a stuffed byte and FF D0–FF D7 are restart markers (the & 0xF8
    // test). Any other FF xx ends the scan.
    while (scanEnd + 1 < file.size() &&
           !(file[scanEnd] == 0xFF && file[scanEnd + 1] != 0 && (file[scanEnd + 1] & 0xF8) != 0xD0))
        scanEnd++;
    // Keeping up to the middle of the scan data preserves every header and about half of the
    // entropy-coded bytes.
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>((scanStart + scanEnd) / 2));
    // A trailing FF would pair with the appended bytes and form a different marker sequence.
    if (cut.back() == 0xFF) cut.pop_back();  // no half marker
    // The EOI marker makes the file end properly, so the decoder reports a premature end of the
    // data segment rather than a truncated file.
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// libjpeg alone, without the codec: the reference decode of a sound file.
struct ReferenceErrors {
    // The manager must be the first member: info->err points at it, and referenceFail casts that
    // pointer back to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};
[[noreturn]] void referenceFail(j_common_ptr info) {
    // Replaces libjpeg's error exit, which would end the process. Control returns to the setjmp in
    // referenceDecode with the value 1.
    longjmp(reinterpret_cast<ReferenceErrors*>(info->err)->jump, 1);
}
bool referenceDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgba, int* warnings) {
    jpeg_decompress_struct info;
    ReferenceErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = referenceFail;
    // Messages are silenced, but warnings are still counted in num_warnings, which the caller
    // checks.
    errors.manager.output_message = [](j_common_ptr) {};
    // setjmp returns 0 on the way in. After a libjpeg error it returns 1, and the object is
    // destroyed and the decode reported as failed.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // The libjpeg-turbo RGBA output gives 4 bytes per pixel with opaque alpha. The test compares
    // the codec's bitmap against this byte for byte, so the layouts must match.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // Output dimensions are only known after jpeg_start_decompress, so the buffer is sized here.
    rgba->assign(size_t(info.output_width) * info.output_height * 4, 0);
    while (info.output_scanline < info.output_height) {
        // Each call decodes one scanline straight into its place in the buffer.
        JSAMPROW row = rgba->data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    *warnings = static_cast<int>(errors.manager.num_warnings);
    jpeg_destroy_decompress(&info);
    return true;
}

// >>peak memory

long statusKB(const char* field) {
    // Lines of /proc/self/status look like "VmRSS:   1234 kB". atol skips the spaces and stops at
    // " kB", giving kilobytes, or -1 when the field is missing.
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return atol(line.c_str() + n + 1);
    return -1;
}

// The growth of the process's peak resident memory while decoding, in MB, measured in a child
// so that the test binary's own history does not count; -1 when it cannot be measured. *message
// receives the decoder's error ("ok" when it decoded).
long peakGrowthMB(const std::vector<uint8_t>& file, std::string* message) {
    // The lambda runs in a separate process, and what it prints is read back from child.output
    // below, so its peak memory starts from a fresh, reset baseline.
    ChildOutcome child = runInChild([&] {
        FILE* reset = fopen("/proc/self/clear_refs", "w");  // "5" resets the peak to the current size
        if (!reset || fputs("5", reset) < 0 || fclose(reset) != 0) {
            printf("no-reset");
            return;
        }
        // Taken after the reset, so peak − before counts only what the decode adds.
        const long before = statusKB("VmRSS");
        RvImageBitmap bitmap;
        std::string error;
        const bool decoded = RvImageDecode(file.data(), file.size(), &bitmap, &error);
        const long peak = statusKB("VmHWM");
        // Kilobytes become whole megabytes by truncation, e.g. 17000 KB gives 16. The output is
        // "growth|message".
        printf("%ld|%s", (peak - before) / 1024, decoded ? "ok" : error.c_str());
    });
    // A crash, a non-zero exit or a kernel without the reset all make the figure unusable.
    if (!child.exited || child.exitCode != 0 || child.output == "no-reset") return -1;
    const size_t bar = child.output.find('|');
    if (bar == std::string::npos) return -1;
    *message = child.output.substr(bar + 1);
    // atol reads the leading number and stops at '|'.
    return atol(child.output.c_str());
}

// >>tests

TEST(ImageCodecHostile, HugeDeclaredImagesAreRefusedBeforeTheirMemoryIsTaken) {
    struct Row {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Aggregate order is components, quality, progressive, so progressive is RGB at 90 and grey is
    // one component at 90.
    const JPEGOptions baseline, progressive{3, 90, true}, grey{1, 90};
    const Row rows[] = {
        {"PNG 16384x16384", pngDeclaring(16384, 16384), "PNG: not enough data for a 16384x16384 image"},
        {"PNG 32768x8192", pngDeclaring(32768, 8192), "PNG: not enough data for a 32768x8192 image"},
        {"PNG 16000x16000", pngDeclaring(16000, 16000), "PNG: not enough data for a 16000x16000 image"},
        {"JPEG 16384x16384", jpegDeclaring(encodeJPEG(8, 8, baseline), 16384, 16384),
         "JPEG: not enough data for a 16384x16384 image"},
        {"JPEG 32768x8192 grey", jpegDeclaring(encodeJPEG(8, 8, grey), 32768, 8192),
         "JPEG: not enough data for a 32768x8192 image"},
        {"JPEG 16000x16000 progressive", jpegDeclaring(encodeJPEG(16, 16, progressive), 16000, 16000),
         "JPEG: not enough data for a 16000x16000 image"},
    };
    // Each file is decoded twice: here for the message and the empty bitmap, then in a child for
    // the memory its refusal costs.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A file of under 1000 bytes cannot justify a large allocation. The largest declared here,
        // 16384 × 16384 RGBA, would be 1 GiB of pixels.
        EXPECT_LT(row.bytes.size(), 1000u) << "a tiny file";
        RvImageBitmap bitmap;
        std::string error;
        EXPECT_FALSE(RvImageDecode(row.bytes.data(), row.bytes.size(), &bitmap, &error));
        EXPECT_EQ(error, row.message);
        EXPECT_TRUE(bitmap.pixels.empty());
        std::string childMessage;
        const long growth = peakGrowthMB(row.bytes, &childMessage);
        ASSERT_GE(growth, 0) << "the peak resident memory could not be measured";
        EXPECT_EQ(childMessage, row.message);
        // 16 MB is far below every declared size, so any allocation made from the header alone
        // would exceed it.
        EXPECT_LT(growth, 16) << "MB taken at the peak while refusing the file";
    }
    // The measurement sees a real decode: a sound 2048×2048 image takes its 16 MB of pixels.
    const std::vector<uint8_t> sound =
        encodePNG(2048, 2048, std::vector<uint8_t>(size_t(2048) * 2048 * 4, 0));
    std::string message;
    // A control case: 2048 × 2048 × 4 bytes is 16 MiB, so a growth of at least 16 shows the child
    // really sees a decode's allocation. Zero pixels keep the file itself small.
    const long growth = peakGrowthMB(sound, &message);
    EXPECT_EQ(message, "ok");
    EXPECT_GE(growth, 16);
}

TEST(ImageCodecHostile, DamagedFilesFailWithTheirMessage) {
    const JPEGOptions baseline, progressive{3, 90, true};
    const std::vector<uint8_t> goodJPEG = encodeJPEG(64, 48, baseline);
    const std::vector<uint8_t> goodPNG = encodePNG(16, 8, rgbaPattern(16, 8));
    // Applies one edit to a fresh copy of the good PNG, so each row starts from an intact file.
    auto pngEdited = [&](auto edit) {
        std::vector<uint8_t> b = goodPNG;
        edit(b);
        return b;
    };
    struct Row {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Row rows[] = {
        {"JPEG scan cut short, then an end marker", jpegWithCutScan(goodJPEG),
         "JPEG: Corrupt JPEG data: premature end of data segment"},
        {"progressive JPEG scan cut short, then an end marker",
         jpegWithCutScan(encodeJPEG(64, 48, progressive)),
         "JPEG: Corrupt JPEG data: premature end of data segment"},
        {"JPEG with bytes between its segments",
         [&] {
             std::vector<uint8_t> b = goodJPEG;
             // Two stray bytes go directly before the SOS marker, which is what the expected
             // message names as marker 0xda.
             const size_t sos = jpegMarker(b, 0xDA);
             b.insert(b.begin() + static_cast<long>(sos), {0x12, 0x34});
             return b;
         }(),
         "JPEG: Corrupt JPEG data: 2 extraneous bytes before marker 0xda"},
        {"JPEG declaring 0x0", jpegDeclaring(goodJPEG, 0, 0), "JPEG: Empty JPEG image (DNL not supported)"},
        {"JPEG with a 60000-pixel side", jpegDeclaring(goodJPEG, 60000, 8),
         "JPEG: image size 60000x8 is not supported"},
        {"PNG image data with a bad checksum", pngEdited([](std::vector<uint8_t>& b) {
             const size_t idat = pngChunk(b, "IDAT");
             // Flips the low bit of the stored IDAT CRC, leaving the data itself intact.
             b[idat + 8 + readBE32(b, idat)] ^= 0x01;
         }),
         "PNG: IDAT: CRC error"},
        {"PNG declaring 0x0", pngEdited([](std::vector<uint8_t>& b) {
             const size_t ihdr = pngChunk(b, "IHDR");
             putBE32(b, ihdr + 8, 0);
             putBE32(b, ihdr + 12, 0);
             // The CRC is fixed, so libpng rejects the zero size in IHDR rather than a checksum.
             fixPNGChunkCRC(b, ihdr);
         }),
         "PNG: Invalid IHDR data (Image width is zero in IHDR)"},
        {"PNG with a 60000-pixel side", pngDeclaring(60000, 1),
         "PNG: Invalid IHDR data (Image width exceeds user limit in IHDR)"},
    };
    // Every refusal must also leave the bitmap empty with width 0: no partial image is returned.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RvImageBitmap bitmap;
        std::string error;
        EXPECT_FALSE(RvImageDecode(row.bytes.data(), row.bytes.size(), &bitmap, &error));
        EXPECT_EQ(error, row.message);
        EXPECT_TRUE(bitmap.pixels.empty());
        EXPECT_EQ(bitmap.width, 0);
    }
}

TEST(ImageCodecHostile, SoundJPEGEncodingsDecodeExactlyAsTheLibraryAloneDoes) {
    struct Row {
        const char* label;
        int width, height;
        JPEGOptions options;
        bool flat;
    };
    // Odd sizes such as 61 × 37 leave partial MCUs at the right and bottom edges. {3, 95, false,
    // false, true} sets fullChroma, and the trailing 1 in the restart row sets restartRows.
    const Row rows[] = {
        {"baseline 4:2:0", 61, 37, {3, 75}, false},
        {"baseline 4:4:4", 40, 24, {3, 95, false, false, true}, false},
        {"progressive", 64, 48, {3, 85, true}, false},
        {"grey", 33, 17, {1, 90}, false},
        {"restart markers every row", 48, 40, {3, 80, false, false, false, 1}, false},
        {"arithmetic coding", 45, 30, {3, 85, false, true}, false},
        {"arithmetic progressive", 32, 32, {3, 85, true, true}, false},
        // The most compressible a Huffman-coded file gets: one flat grey over 4 million pixels.
        {"flat 2048x2048", 2048, 2048, {1, 50}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::vector<uint8_t> file = encodeJPEG(row.width, row.height, row.options, row.flat);
        std::vector<uint8_t> expected;
        int warnings = -1;
        // The reference decode must succeed with no warnings, which establishes that the file is
        // sound before the codec is judged.
        ASSERT_TRUE(referenceDecode(file, &expected, &warnings));
        EXPECT_EQ(warnings, 0);
        RvImageBitmap bitmap;
        std::string error;
        // The JPEG decoder is called directly, not through format detection.
        ASSERT_TRUE(RvImageDecodeJPEG(file.data(), file.size(), &bitmap, &error)) << error;
        EXPECT_EQ(bitmap.width, row.width);
        EXPECT_EQ(bitmap.height, row.height);
        EXPECT_TRUE(bitmap.pixels == expected) << "pixels differ from libjpeg's own decode";
    }
}

TEST(ImageCodecHostile, TheMostCompressiblePNGsStillDecode) {
    // One colour over the whole image: what deflate compresses best, close to its limit.
    struct Row {
        const char* label;
        int width, height;
        int colorType, bitDepth;
    } rows[] = {
        {"1-bit grey 4096x4096", 4096, 4096, PNG_COLOR_TYPE_GRAY, 1},
        {"8-bit RGBA 1024x1024", 1024, 1024, PNG_COLOR_TYPE_RGBA, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> file;
        // libpng reports errors by longjmp to png_jmpbuf, set just below.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // setjmp returns 0 when first called. If libpng fails later, control comes back here with
        // non-zero and this assertion ends the test.
        ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
        // The write callback appends each block to file. There is no flush function.
        png_set_write_fn(
            png, &file,
            [](png_structp p, png_bytep bytes, png_size_t n) {
                auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                out->insert(out->end(), bytes, bytes + n);
            },
            nullptr);
        // Level 9 is deflate's strongest setting, pushing the ratio toward deflate's limit.
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(row.width), static_cast<png_uint_32>(row.height),
                     row.bitDepth, row.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // A zeroed row is one colour for any bit depth. The 1-bit 4096-wide row is 512 bytes.
        std::vector<uint8_t> line(png_get_rowbytes(png, info), 0);
        for (int y = 0; y < row.height; y++)
            png_write_row(png, line.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        RvImageBitmap bitmap;
        std::string error;
        ASSERT_TRUE(RvImageDecodePNG(file.data(), file.size(), &bitmap, &error))
            << error << " (" << file.size() << " bytes)";
        EXPECT_EQ(bitmap.width, row.width);
        // The decoder outputs 4 bytes per pixel whatever the source depth, so the 1-bit 4096 ×
        // 4096 grey image gives 67,108,864 bytes.
        EXPECT_EQ(bitmap.pixels.size(), size_t(row.width) * row.height * 4);
    }
}

}  // namespace
