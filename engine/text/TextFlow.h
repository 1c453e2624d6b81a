// A flow: blocks read one after another, as the columns of a page are.
#pragma once

class TextBlockRun;
class TextPageCollector;

class TextFlowRun {
 public:
  // A flow that starts with the block (its box and free space).
  TextFlowRun(TextPageCollector* page, TextBlockRun* first);
  // Deletes its blocks.
  ~TextFlowRun();
  TextFlowRun(const TextFlowRun&) = delete;
  TextFlowRun& operator=(const TextFlowRun&) = delete;

  // Appends the block and grows the box.
  void addBlock(TextBlockRun* block);

  TextPageCollector* page;
  double xMin, xMax, yMin, yMax;
  double priMin, priMax;
  TextBlockRun* blocks;  // owned, linked through next
  TextBlockRun* lastBlock;
  TextFlowRun* next;
};
