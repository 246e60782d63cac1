// Lanes: clones of one clone chain computed side by side, one clone per lane of a vector.
//
// The engine hands a group form up to 4 (SSE2) or 8 (AVX2) clones of one chain that run the
// process function the group form was set with (ug_base::SetProcess with a GroupFunction).
// kit::GroupForm<T, Kernel> turns a kernel written once over the lane type into that function
// and picks the SSE2 or the AVX2 instance at run time from the engine's lane width, which the
// engine takes from what the processor has. The build keeps no -march: AVX2 code lives only in
// functions marked WV_TARGET_AVX2, and the AVX2 instance of a kernel is flattened (every call
// inlined into it), so nothing in its sample loop is called out of line.
//
// A kernel is a struct with
//   template <typename V> static void Run(T* const* lanes, int count, int buffer_offset,
//                                         int sample_count);
// lanes[k] for k < V::kWidth; lanes past `count` repeat lanes[0], so they compute lane 0's
// values again and store the same bits into lane 0's blocks. A kernel whose step is a chain of
// dependent operations (a recursion) may declare `static constexpr int kSpan = 2` and take a
// second template argument, the number of lane vectors G (1 or 2):
//   template <typename V, int G> static void Run(T* const* lanes, int count, int buffer_offset,
//                                                int sample_count);
// with lanes[k] for k < G x V::kWidth, vector g holding lanes[g x V::kWidth ..]; it computes the
// G vectors side by side, sample by sample, so that the processor overlaps their chains. Its
// module sets the group form with that span (ug_base::SetProcess(function, group, kSpan)). The
// kernel
// - gathers each clone's state with Gather at the start and scatters it back with Scatter (to
//   the first `count` lanes only) at the end;
// - reads inputs and writes outputs through LaneIn and LaneOut: V::kWidth samples of every lane
//   at a time, transposed in registers (LoadTransposed, StoreTransposed), then one sample of
//   every lane for what is left of the run (Load, Store);
// - does in each lane exactly the float arithmetic of the one-clone road: the per-sample step is
//   one template over float and the lane types, and -ffp-contract=off keeps it bit for bit.
//
// Threads: audio thread; nothing here allocates or calls out of line.
#pragma once

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/lookup_table.h"
#include "engine/ug_base.h"

// A function that may use AVX2; call it only when the processor has AVX2.
#define WV_TARGET_AVX2 __attribute__((target("avx2")))

namespace kit {

// min(x, upper), NaN giving `upper`; max(x, lower), NaN giving `lower`. The lane forms keep the
// same NaN rule (minps and maxps answer their second operand when a lane is NaN).
inline float MinOr(float x, float upper) { return x < upper ? x : upper; }
inline float MaxOr(float x, float lower) { return x > lower ? x : lower; }

// Four floats in an SSE register.
struct Lanes4 {
  static constexpr int kWidth = 4;
  __m128 v;
  Lanes4() = default;
  Lanes4(float x) : v(_mm_set1_ps(x)) {}  // implicit: a kernel's constants broadcast
  explicit Lanes4(__m128 x) : v(x) {}
  static Lanes4 Load(const float* p) { return Lanes4(_mm_loadu_ps(p)); }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return Lanes4(_mm_add_ps(a.v, b.v)); }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return Lanes4(_mm_sub_ps(a.v, b.v)); }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return Lanes4(_mm_mul_ps(a.v, b.v)); }
inline Lanes4 operator/(Lanes4 a, Lanes4 b) { return Lanes4(_mm_div_ps(a.v, b.v)); }
inline Lanes4 MinOr(Lanes4 x, Lanes4 upper) { return Lanes4(_mm_min_ps(x.v, upper.v)); }
inline Lanes4 MaxOr(Lanes4 x, Lanes4 lower) { return Lanes4(_mm_max_ps(x.v, lower.v)); }
// Rows become columns: afterwards rows[j] lane k holds what rows[k] lane j held.
inline void Transpose(Lanes4* rows) {
  _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v);
}

// Eight floats in an AVX register.
struct Lanes8 {
  static constexpr int kWidth = 8;
  __m256 v;
  Lanes8() = default;
  WV_TARGET_AVX2 Lanes8(float x) : v(_mm256_set1_ps(x)) {}
  WV_TARGET_AVX2 explicit Lanes8(__m256 x) : v(x) {}
  WV_TARGET_AVX2 static Lanes8 Load(const float* p) { return Lanes8(_mm256_loadu_ps(p)); }
  WV_TARGET_AVX2 void Store(float* p) const { _mm256_storeu_ps(p, v); }
};
WV_TARGET_AVX2 inline Lanes8 operator+(Lanes8 a, Lanes8 b) {
  return Lanes8(_mm256_add_ps(a.v, b.v));
}
WV_TARGET_AVX2 inline Lanes8 operator-(Lanes8 a, Lanes8 b) {
  return Lanes8(_mm256_sub_ps(a.v, b.v));
}
WV_TARGET_AVX2 inline Lanes8 operator*(Lanes8 a, Lanes8 b) {
  return Lanes8(_mm256_mul_ps(a.v, b.v));
}
WV_TARGET_AVX2 inline Lanes8 operator/(Lanes8 a, Lanes8 b) {
  return Lanes8(_mm256_div_ps(a.v, b.v));
}
WV_TARGET_AVX2 inline Lanes8 MinOr(Lanes8 x, Lanes8 upper) {
  return Lanes8(_mm256_min_ps(x.v, upper.v));
}
WV_TARGET_AVX2 inline Lanes8 MaxOr(Lanes8 x, Lanes8 lower) {
  return Lanes8(_mm256_max_ps(x.v, lower.v));
}
WV_TARGET_AVX2 inline void Transpose(Lanes8* rows) {
  __m256 t[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_ps(rows[k].v, rows[k + 1].v);
    t[k + 1] = _mm256_unpackhi_ps(rows[k].v, rows[k + 1].v);
  }
  __m256 s[8];
  for (int k = 0; k < 8; k += 4) {
    s[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
    s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
    s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
    s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int k = 0; k < 4; ++k) {
    rows[k].v = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
    rows[k + 4].v = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
  }
}

// Per-lane choices. AtLeast answers a mask (all bits set where x >= y; never for NaN); Select
// takes `yes` where the mask is set, else `no`; AllSet answers whether every lane is set.
inline Lanes4 AtLeast(Lanes4 x, Lanes4 y) { return Lanes4(_mm_cmpge_ps(x.v, y.v)); }
inline Lanes4 Select(Lanes4 mask, Lanes4 yes, Lanes4 no) {
  return Lanes4(_mm_or_ps(_mm_and_ps(mask.v, yes.v), _mm_andnot_ps(mask.v, no.v)));
}
inline bool AllSet(Lanes4 mask) { return _mm_movemask_ps(mask.v) == 0xF; }
WV_TARGET_AVX2 inline Lanes8 AtLeast(Lanes8 x, Lanes8 y) {
  return Lanes8(_mm256_cmp_ps(x.v, y.v, _CMP_GE_OQ));
}
WV_TARGET_AVX2 inline Lanes8 Select(Lanes8 mask, Lanes8 yes, Lanes8 no) {
  return Lanes8(_mm256_blendv_ps(no.v, yes.v, mask.v));
}
WV_TARGET_AVX2 inline bool AllSet(Lanes8 mask) { return _mm256_movemask_ps(mask.v) == 0xFF; }

// ULookup::GetInterpolated of every lane, the same bits.
inline Lanes4 Interpolate(const ULookup& table, Lanes4 x) {
  if (table.size <= 0) return Lanes4(0.0f);
  const float* t = table.data();
  const int top = table.size - 1;
  const auto select = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
  const __m128 positive = _mm_cmpgt_ps(x.v, _mm_setzero_ps());  // false for NaN
  const __m128 q = _mm_and_ps(positive, _mm_mul_ps(_mm_set1_ps(512.0f), x.v));
  const __m128 top_f = _mm_set1_ps(static_cast<float>(top));
  const __m128 inside = _mm_cmplt_ps(q, top_f);
  const __m128i i = _mm_cvttps_epi32(select(inside, q, top_f));
  const __m128i j = _mm_sub_epi32(i, _mm_cmplt_epi32(i, _mm_set1_epi32(top)));
  alignas(16) std::int32_t ii[4], jj[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ii), i);
  _mm_store_si128(reinterpret_cast<__m128i*>(jj), j);
  const __m128 ti = _mm_setr_ps(t[ii[0]], t[ii[1]], t[ii[2]], t[ii[3]]);
  const __m128 tj = _mm_setr_ps(t[jj[0]], t[jj[1]], t[jj[2]], t[jj[3]]);
  const __m128 between =
      _mm_add_ps(ti, _mm_mul_ps(_mm_sub_ps(tj, ti), _mm_sub_ps(q, _mm_cvtepi32_ps(i))));
  const __m128 end = select(positive, _mm_set1_ps(t[top]), _mm_set1_ps(t[0]));
  return Lanes4(select(_mm_and_ps(positive, inside), between, end));
}
WV_TARGET_AVX2 inline Lanes8 Interpolate(const ULookup& table, Lanes8 x) {
  if (table.size <= 0) return Lanes8(0.0f);
  const float* t = table.data();
  const int top = table.size - 1;
  const __m256 positive = _mm256_cmp_ps(x.v, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256 q = _mm256_and_ps(positive, _mm256_mul_ps(_mm256_set1_ps(512.0f), x.v));
  const __m256 top_f = _mm256_set1_ps(static_cast<float>(top));
  const __m256 inside = _mm256_cmp_ps(q, top_f, _CMP_LT_OQ);
  const __m256i i = _mm256_cvttps_epi32(_mm256_blendv_ps(top_f, q, inside));
  const __m256i j = _mm256_sub_epi32(i, _mm256_cmpgt_epi32(_mm256_set1_epi32(top), i));
  const __m256 ti = _mm256_i32gather_ps(t, i, 4);
  const __m256 tj = _mm256_i32gather_ps(t, j, 4);
  const __m256 between = _mm256_add_ps(
      ti, _mm256_mul_ps(_mm256_sub_ps(tj, ti), _mm256_sub_ps(q, _mm256_cvtepi32_ps(i))));
  const __m256 end = _mm256_blendv_ps(_mm256_set1_ps(t[0]), _mm256_set1_ps(t[top]), positive);
  return Lanes8(_mm256_blendv_ps(end, between, _mm256_and_ps(positive, inside)));
}

// Each lane's value of a float member of its clone.
template <typename V, typename T>
inline V Gather(T* const* lanes, float T::*member) {
  alignas(32) float x[V::kWidth];
  for (int k = 0; k < V::kWidth; ++k) x[k] = lanes[k]->*member;
  return V::Load(x);
}
// Each of the first `count` lanes back into its clone's member.
template <typename V, typename T>
inline void Scatter(V value, T* const* lanes, int count, float T::*member) {
  alignas(32) float x[V::kWidth];
  value.Store(x);
  for (int k = 0; k < count; ++k) lanes[k]->*member = x[k];
}

// The same for a struct of floats each clone holds: S<float> (reached by `field(clone)`, a
// reference) into S<V>, and back. S<F> holds nothing but its fields of type F, in the same order
// for every F.
template <template <typename> class S, typename V, typename T, typename Field>
inline S<V> GatherStruct(T* const* lanes, Field field) {
  constexpr int kFields = static_cast<int>(sizeof(S<float>) / sizeof(float));
  static_assert(sizeof(S<V>) == kFields * sizeof(V));
  alignas(32) float x[kFields][V::kWidth];
  for (int k = 0; k < V::kWidth; ++k) {
    const auto f = std::bit_cast<std::array<float, kFields>>(field(*lanes[k]));
    for (int i = 0; i < kFields; ++i) x[i][k] = f[i];
  }
  std::array<V, kFields> v;
  for (int i = 0; i < kFields; ++i) v[i] = V::Load(x[i]);
  // A value conversion, not a copy through memory, so that the struct's fields stay in registers.
  return std::bit_cast<S<V>>(v);
}
template <template <typename> class S, typename V, typename T, typename Field>
inline void ScatterStruct(const S<V>& value, T* const* lanes, int count, Field field) {
  constexpr int kFields = static_cast<int>(sizeof(S<float>) / sizeof(float));
  const auto v = std::bit_cast<std::array<V, kFields>>(value);
  alignas(32) float x[kFields][V::kWidth];
  for (int i = 0; i < kFields; ++i) v[i].Store(x[i]);
  for (int k = 0; k < count; ++k) {
    std::array<float, kFields> f;
    for (int i = 0; i < kFields; ++i) f[i] = x[i][k];
    auto& out = field(*lanes[k]);
    out = std::bit_cast<std::remove_reference_t<decltype(out)>>(f);
  }
}

// The sample blocks of one input pin (a `float*` member the engine points at the pin's block)
// of every lane, from the run's buffer offset.
template <typename V>
class LaneIn {
 public:
  LaneIn() = default;
  template <typename T>
  LaneIn(T* const* lanes, float* T::*block, int buffer_offset) {
    for (int k = 0; k < V::kWidth; ++k) p_[k] = lanes[k]->*block + buffer_offset;
  }
  // Sample i of every lane.
  V Load(int i) const {
    alignas(32) float x[V::kWidth];
    for (int k = 0; k < V::kWidth; ++k) x[k] = p_[k][i];
    return V::Load(x);
  }
  // Samples i .. i + kWidth - 1 of every lane: x[j] holds sample i + j.
  void LoadTransposed(int i, V* x) const {
    for (int k = 0; k < V::kWidth; ++k) x[k] = V::Load(p_[k] + i);
    Transpose(x);
  }

 private:
  const float* p_[V::kWidth];
};

// The same for an output pin.
template <typename V>
class LaneOut {
 public:
  LaneOut() = default;
  template <typename T>
  LaneOut(T* const* lanes, float* T::*block, int buffer_offset) {
    for (int k = 0; k < V::kWidth; ++k) p_[k] = lanes[k]->*block + buffer_offset;
  }
  void Store(int i, V value) const {
    alignas(32) float x[V::kWidth];
    value.Store(x);
    for (int k = 0; k < V::kWidth; ++k) p_[k][i] = x[k];
  }
  // x[j] holds sample i + j of every lane (x is transposed in place).
  void StoreTransposed(int i, V* x) const {
    Transpose(x);
    for (int k = 0; k < V::kWidth; ++k) x[k].Store(p_[k] + i);
  }

 private:
  float* p_[V::kWidth];
};

// The number of lane vectors a kernel takes at once (its kSpan, else 1).
template <typename Kernel>
constexpr int SpanOf() {
  if constexpr (requires { Kernel::kSpan; }) {
    static_assert(Kernel::kSpan >= 1 && Kernel::kSpan <= ug_base::kMaxSpan);
    return Kernel::kSpan;
  } else {
    return 1;
  }
}

namespace detail {
template <typename Kernel, typename V, int G, typename T>
inline void RunKernel(T* const* lanes, int count, int buffer_offset, int sample_count) {
  if constexpr (SpanOf<Kernel>() > 1) {
    Kernel::template Run<V, G>(lanes, count, buffer_offset, sample_count);
  } else {
    Kernel::template Run<V>(lanes, count, buffer_offset, sample_count);
  }
}
template <typename T, typename Kernel, int G>
__attribute__((flatten)) void RunLanes4(T* const* lanes, int count, int buffer_offset,
                                        int sample_count) {
  RunKernel<Kernel, Lanes4, G>(lanes, count, buffer_offset, sample_count);
}
template <typename T, typename Kernel, int G>
WV_TARGET_AVX2 __attribute__((flatten)) void RunLanes8(T* const* lanes, int count,
                                                       int buffer_offset, int sample_count) {
  RunKernel<Kernel, Lanes8, G>(lanes, count, buffer_offset, sample_count);
}
}  // namespace detail

// The group form of Kernel for module type T (see the top of this file): lanes of 8 when the
// engine computes in AVX2 and more than 4 clones come, else lanes of 4; a kernel of span 2 takes
// two vectors when more clones come than one vector holds.
template <typename T, typename Kernel>
void GroupForm(ug_base* const* clones, int count, int lane_width, int buffer_offset,
               int sample_count) {
  constexpr int kSpan = SpanOf<Kernel>();
  T* lanes[ug_base::kMaxLaneWidth * kSpan];
  for (int k = 0; k < ug_base::kMaxLaneWidth * kSpan; ++k) {
    lanes[k] = static_cast<T*>(clones[k < count ? k : 0]);
  }
  if (lane_width >= 8 && count > 4) {
    if constexpr (kSpan > 1) {
      if (count > 8)
        return detail::RunLanes8<T, Kernel, 2>(lanes, count, buffer_offset, sample_count);
    }
    detail::RunLanes8<T, Kernel, 1>(lanes, count, buffer_offset, sample_count);
  } else {
    if constexpr (kSpan > 1) {
      if (count > 4)
        return detail::RunLanes4<T, Kernel, 2>(lanes, count, buffer_offset, sample_count);
    }
    detail::RunLanes4<T, Kernel, 1>(lanes, count, buffer_offset, sample_count);
  }
}

// The group form of a process function that gains nothing from lanes (a sum, a fixed gain) but
// whose clones would each cost a call of their own through the run list: each clone's own
// function, one after the other, in one call. Set with the span kMaxSpan.
template <typename T, void (T::*kFunction)(int, int)>
void EachClone(ug_base* const* clones, int count, int, int buffer_offset, int sample_count) {
  for (int k = 0; k < count; ++k) {
    (static_cast<T*>(clones[k])->*kFunction)(buffer_offset, sample_count);
  }
}

}  // namespace kit
