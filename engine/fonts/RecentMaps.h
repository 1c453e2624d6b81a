// The few most recently used maps of a map cache, newest first. Each slot
// holds one reference of its map (Map has addRef and release); the least
// recently used map is released when a new one needs its slot.
#pragma once

template <typename Map, int kCount>
class RecentMaps {
 public:
  RecentMaps() {
    for (int i = 0; i < kCount; ++i) {
      slots[i] = nullptr;
    }
  }
  ~RecentMaps() {
    for (int i = 0; i < kCount; ++i) {
      if (slots[i]) {
        slots[i]->release();
      }
    }
  }
  RecentMaps(const RecentMaps&) = delete;
  RecentMaps& operator=(const RecentMaps&) = delete;

  // The first map for which matches(map) holds, moved to the front, with one
  // more reference for the caller; null when no map matches.
  template <typename Match>
  Map* find(Match matches) {
    for (int i = 0; i < kCount; ++i) {
      Map* map = slots[i];
      if (map && matches(map)) {
        for (int j = i; j > 0; --j) {
          slots[j] = slots[j - 1];
        }
        slots[0] = map;
        map->addRef();
        return map;
      }
    }
    return nullptr;
  }

  // Puts map in front with one more reference, which the slot keeps;
  // returns map.
  Map* add(Map* map) {
    if (slots[kCount - 1]) {
      slots[kCount - 1]->release();
    }
    for (int j = kCount - 1; j > 0; --j) {
      slots[j] = slots[j - 1];
    }
    slots[0] = map;
    map->addRef();
    return map;
  }

 private:
  Map* slots[kCount];
};
