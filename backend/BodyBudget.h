#pragma once
// What the bodies of the requests being served may hold together (in memory, or on disk before
// their credentials were checked). Each request holds a Share: it takes bytes as it reads them,
// or all at once ahead for a stated length (so that requests that come together do not each get
// part of the budget and all fail), and gives them back when the share is dropped. A request
// whose share cannot grow is answered busy.
#include <atomic>
#include <cstddef>
#include <utility>

namespace backend {

class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  size_t limit() const { return limit_; }
  // Only before any request is served.
  void SetLimit(size_t limit) { limit_ = limit; }

  class Share {
   public:
    Share() = default;  // of no budget: takes anything
    explicit Share(BodyBudget& budget) : budget_(&budget) {}
    ~Share() { Release(); }
    Share(Share&& other) noexcept { *this = std::move(other); }
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Takes what the body keeps, from what was reserved first.
    bool Take(size_t size);
    // Takes it ahead.
    bool Reserve(size_t size);
    size_t reserved() const { return reserved_; }

   private:
    bool Claim(size_t size);
    void Release();

    BodyBudget* budget_ = nullptr;
    size_t held_ = 0, reserved_ = 0;
  };

 private:
  size_t limit_;
  std::atomic<size_t> used_{0};
};

}  // namespace backend
