#include "intake/item_plan.h"

#include <string>
#include <utility>

void add_line(ItemPlan& plan, std::string line) {
  ItemStep& step = plan.steps.emplace_back();
  step.text = std::move(line);
}

std::filesystem::path staged_copy(const std::filesystem::path& stem, std::size_t number) {
  std::filesystem::path staged = stem;
  staged += "-" + std::to_string(number);
  return staged;
}

StepPromise<void> add_worker_step(ItemPlan& plan, StepKind kind, std::string text, std::size_t staged_number) {
  StepPromise<void> promise;
  ItemStep& step = plan.steps.emplace_back();
  step.kind = kind;
  step.text = std::move(text);
  step.done = promise.done->get_future();
  step.progress = promise.progress;
  if (kind != StepKind::check) {
    promise.held = step.held = std::make_shared<HeldCopy>();
    step.held->staged_number = staged_number;
  }
  return promise;
}

StepPromise<ItemPlan> add_rest(ItemPlan& plan) {
  StepPromise<ItemPlan> promise;
  ItemStep& step = plan.steps.emplace_back();
  step.kind = StepKind::rest;
  step.rest = promise.done->get_future();
  step.progress = promise.progress;
  return promise;
}
