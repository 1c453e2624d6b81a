// Bounds that the stream decoders apply to what a file asks of them. A file
// that passes one of them gets a reported error and an empty or shortened
// stream, never a huge allocation or an endless decode.
#pragma once

// Bytes one decoder delivers in one reading pass (from reset to the end).
// The expanding decoders (RunLength, LZW, CCITT fax, DCT) stop there with a
// message; the text decoders never deliver more bytes than they read.
constexpr long long kDecodedBytesBudget = 4LL << 30;

// Widest CCITT fax row accepted ("Columns"); wider rows are refused.
constexpr int kCcittMaxColumns = 1000000;

// Largest DCT frame buffers, all components together, for the images that are
// decoded as a whole (progressive and non-interleaved ones). Interleaved
// sequential images are decoded one MCU row at a time and need no such buffer.
constexpr long long kDctMaxFrameBufferBytes = 1LL << 30;

// Largest DCT sampling factor; the MCU-row buffers hold 8 x 4 rows.
constexpr int kDctMaxSamplingFactor = 4;

// Largest successive-approximation shift of a progressive scan.
constexpr int kDctMaxApproximationBit = 13;

// Most scans of a DCT image decoded as a whole; each scan walks the frame.
constexpr int kDctMaxScans = 256;
