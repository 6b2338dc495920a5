/*
 * Shares claim bytes from one atomic counter without a lock and return everything they hold at
 * once on release.
 */
#include "backend/BodyBudget.h"

#include <algorithm>

namespace backend {

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    held_ = other.held_;
    reserved_ = other.reserved_;
    other.budget_ = nullptr;
    other.held_ = other.reserved_ = 0;
  }
  return *this;
}

// With 100 reserved, taking 130 uses up the 100 and claims only 30 more.
bool BodyBudget::Share::Take(size_t size) {
  const size_t reserved = std::min(size, reserved_);
  reserved_ -= reserved;
  return Claim(size - reserved);
}

bool BodyBudget::Share::Reserve(size_t size) {
  if (!Claim(size)) return false;
  reserved_ += size;
  return true;
}

bool BodyBudget::Share::Claim(size_t size) {
  if (size == 0 || !budget_) return true;
  size_t now = budget_->used_.load();
  do {
    // Written as a subtraction because now + size could overflow; the first test keeps limit_ -
    // size from wrapping.
    if (size > budget_->limit_ || now > budget_->limit_ - size) return false;
  } while (!budget_->used_.compare_exchange_weak(now, now + size));
  held_ += size;
  return true;
}

void BodyBudget::Share::Release() {
  if (budget_ && held_) budget_->used_ -= held_;
  held_ = reserved_ = 0;
}

}  // namespace backend
