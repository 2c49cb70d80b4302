// Override blocks of SubStation-style text ("{\bord2\1c&H0000FF&}") parsed
// into tag lists, with a cache of the lists by block text. A "t" tag holds
// the list of its own block.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/atlstr.h"

enum SSATagId : int {
  SSA_1c,
  SSA_2c,
  SSA_3c,
  SSA_4c,
  SSA_1a,
  SSA_2a,
  SSA_3a,
  SSA_4a,
  SSA_alpha,
  SSA_an,
  SSA_a,
  SSA_blur,
  SSA_bord,
  SSA_be,
  SSA_b,
  SSA_clip,
  SSA_c,
  SSA_fad,
  SSA_fe,
  SSA_fn,
  SSA_frx,
  SSA_fry,
  SSA_frz,
  SSA_fax,
  SSA_fay,
  SSA_fr,
  SSA_fscx,
  SSA_fscy,
  SSA_fsc,
  SSA_fsp,
  SSA_fs,
  SSA_iclip,
  SSA_i,
  SSA_kt,
  SSA_kf,
  SSA_ko,
  SSA_k,
  SSA_K,
  SSA_move,
  SSA_org,
  SSA_pbo,
  SSA_pos,
  SSA_p,
  SSA_q,
  SSA_r,
  SSA_shad,
  SSA_s,
  SSA_t,
  SSA_u,
  SSA_xbord,
  SSA_xshad,
  SSA_ybord,
  SSA_yshad,
  SSA_unknown
};

struct SSATag;
using SSATagList = std::vector<SSATag>;
using SSATagsPtr = std::shared_ptr<SSATagList>;

struct SSATag {
  int id = SSA_unknown;
  std::vector<CString> stringArgs;
  std::vector<int> intArgs;
  std::vector<double> realArgs;
  SSATagsPtr subTags;  // the block of a "t" tag
};

// The id of a tag name, or SSA_unknown.
int FindSSATagId(const CString& name);

// Parsed lists by exact block text, the least recently used dropped first.
class SSATagCache {
 public:
  explicit SSATagCache(size_t capacity = 2048) : m_capacity(capacity) {}
  SSATagsPtr Lookup(const CString& block);
  void Store(const CString& block, const SSATagsPtr& tags);
  size_t Count() const { return m_order.size(); }

 private:
  using Entry = std::pair<std::wstring, SSATagsPtr>;
  size_t m_capacity;
  std::list<Entry> m_order;  // most recent first
  std::unordered_map<std::wstring, std::list<Entry>::iterator> m_index;
};

// "t" tags nested deeper than this keep their block unparsed: a block cannot
// make the parser recurse without end.
inline constexpr int kMaxTransformDepth = 8;

// The tag list of one block (the text between "{" and "}").
SSATagsPtr ParseSSATagBlock(const CString& block, SSATagCache& cache, int depth = 0);
