// A block of text lines of one rotation: the words that the layout gathers
// around a first word (lines above and below, words on the same lines), and
// the lines built from them.
#pragma once

#include "StopCheck.h"

class TextLineRun;
class TextWordPool;
class TextWordRun;
class UnicodeOutputMap;

class TextBlockRun {
 public:
  explicit TextBlockRun(int rotation);
  // Deletes the lines (with their words) and the pool.
  ~TextBlockRun();
  TextBlockRun(const TextBlockRun&) = delete;
  TextBlockRun& operator=(const TextBlockRun&) = delete;

  // Puts the word into the block's pool and grows the box.
  void addWord(TextWordRun* word);
  // Removes duplicate words, builds the lines and their columns. stop is
  // asked before the columns of each line are found; the columns of a page
  // that stop ends are left unfinished: the page is thrown away.
  void buildLines(UnicodeOutputMap* map, const StopCheck& stop);

  // The word overlaps the block along the line, the block widened by slack
  // on both sides.
  bool overlapsAlong(const TextWordRun* word, double slack) const;
  double alongMin() const { return rotation == 0 || rotation == 2 ? xMin : yMin; }
  double alongMax() const { return rotation == 0 || rotation == 2 ? xMax : yMax; }
  // Primary order of blocks in their own rotation (as for words).
  double primaryKey() const;
  // Font size of the first word of the first line (0 without one).
  double firstFontSize() const;

  int rotation;
  double xMin, xMax, yMin, yMax;  // empty (0, -1) until the first word
  double priMin, priMax;          // free space along the primary direction
  TextWordPool* pool;             // used while the lines are built
  TextLineRun* lines;             // owned, in line order
  TextLineRun* currentLine;
  int lineCount;
  int charCount;
  int column;
  int columnCount;
  TextBlockRun* next;
  TextBlockRun* stackNext;
  bool inFlow;  // a flow owns the block

 private:
  void removeDuplicates();
  void insertLine(TextLineRun* line);
  void assignColumns(const StopCheck& stop);
};
