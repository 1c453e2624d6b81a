// One line of a text block: its words in reading order, merged where they
// were drawn one after the other, and the line text with the spaces between
// words, the start of every character along the line and its text column.
#pragma once

#include <cstdint>
#include <vector>

class TextBlockRun;
class TextWordRun;
class UnicodeOutputMap;

class TextLineRun {
 public:
  TextLineRun(TextBlockRun* block, int rotation, double base);
  // Deletes the words.
  ~TextLineRun();
  TextLineRun(const TextLineRun&) = delete;
  TextLineRun& operator=(const TextLineRun&) = delete;

  // Appends a word at the end of the line and grows the box.
  void addWord(TextWordRun* word);
  // Decides the spaces between words, merges words drawn one right after
  // the other, builds the text, edges and columns, and marks a line that
  // ends in "-". The columns count one per character when the map writes
  // Unicode, else the bytes the map gives (none without a map).
  void finish(UnicodeOutputMap* map);

  // Primary order and distance along the line, as for words.
  double primaryKey() const;
  double primaryDelta(const TextLineRun* next) const;
  double alongMin() const { return rotation == 0 || rotation == 2 ? xMin : yMin; }
  double alongMax() const { return rotation == 0 || rotation == 2 ? xMax : yMax; }
  int wordCount() const;

  TextBlockRun* block;
  int rotation;
  double xMin, xMax, yMin, yMax;  // empty (0, -1) until the first word
  double base;
  TextWordRun* words;  // owned, in order
  TextWordRun* lastWord;
  std::vector<uint32_t> chars;
  std::vector<double> edges;  // length + 1 values
  std::vector<int> columns;   // length + 1 values
  int length;
  int convertedLength;
  bool hyphenated;
  TextLineRun* next;
};
