/*
 * Chains text blocks into one flow whose box is the union of theirs; the constructor takes the
 * first block's box and free space, and addBlock appends later blocks. Each block taken in has its
 * next cleared and inFlow set, and the flow deletes them all.
 */
#include "text/TextFlow.h"

#include "text/TextBlock.h"

TextFlowRun::TextFlowRun(TextPageCollector* page, TextBlockRun* first)
    : page(page),
      xMin(first->xMin),
      xMax(first->xMax),
      yMin(first->yMin),
      yMax(first->yMax),
      priMin(first->priMin),
      priMax(first->priMax),
      blocks(nullptr),
      lastBlock(nullptr),
      next(nullptr) {
  first->next = nullptr;
  first->inFlow = true;
  blocks = lastBlock = first;
}

TextFlowRun::~TextFlowRun() {
  while (blocks) {
    TextBlockRun* next = blocks->next;
    delete blocks;
    blocks = next;
  }
}

void TextFlowRun::addBlock(TextBlockRun* block) {
  if (block->xMin < xMin) xMin = block->xMin;
  if (block->xMax > xMax) xMax = block->xMax;
  if (block->yMin < yMin) yMin = block->yMin;
  if (block->yMax > yMax) yMax = block->yMax;
  block->next = nullptr;
  block->inFlow = true;
  lastBlock->next = block;
  lastBlock = block;
}
