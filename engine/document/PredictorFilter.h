// The row predictor (PNG filters 10-15, TIFF predictor 2) that the LZW and
// Flate decoders place behind their output. It reads the undecorated bytes
// through the decoder's getRawChar().
#pragma once

class Stream;

class PredictorFilter {
 public:
  PredictorFilter(Stream* decoder, int predictor, int columns, int colors, int bits);
  ~PredictorFilter();
  PredictorFilter(const PredictorFilter&) = delete;
  PredictorFilter& operator=(const PredictorFilter&) = delete;

  // False when the parameters are out of range; the decoder then drops the
  // filter and delivers its data unpredicted.
  bool isValid() const { return valid; }
  // Back to the start state; called when the decoder is reset.
  void reset();
  int readChar();
  int peekChar();

 private:
  bool nextRow();

  Stream* decoder;
  int predictor;
  int columns;
  int colors;
  int bits;
  int valuesPerRow;
  int pixelBytes;
  int rowBytes;
  unsigned char* row;
  int index;
  bool valid;
};
