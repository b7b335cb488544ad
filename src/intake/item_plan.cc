/*
 * Appends steps to a plan and splits each worker step in two: the walk's step keeps the future,
 * the worker gets the promise, and both share the progress.
 */
#include "intake/item_plan.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

void add_line(ItemPlan& plan, std::string line) {
  ItemStep& step = plan.steps.emplace_back();
  step.text = std::move(line);
}

std::filesystem::path staged_copy(const std::filesystem::path& stem, std::size_t number) {
  std::filesystem::path staged = stem;
  // Extends the last path component instead of adding one: stem "x/7" and number 3 give "x/7-3".
  staged += "-" + std::to_string(number);
  return staged;
}

namespace {

// What the worker and the walk share of one step, in one allocation: a mod
// of many members lists a step per member ahead.
struct SharedStep {
  std::promise<void> done;
  StepProgress progress;
  CopyAhead copy;
};

}  // namespace

StepPromise<void> add_worker_step(ItemPlan& plan, StepKind kind, std::string text, std::size_t staged_number) {
  const auto shared = std::make_shared<SharedStep>();
  // Each pointer into the SharedStep keeps the whole of it alive, so the side that lets go last
  // frees it.
  StepPromise<void> promise{std::shared_ptr<std::promise<void>>(shared, &shared->done),
                            std::shared_ptr<StepProgress>(shared, &shared->progress), {}};
  ItemStep& step = plan.steps.emplace_back();
  step.kind = kind;
  step.text = std::move(text);
  step.done = promise.done->get_future();
  step.progress = promise.progress;
  // A read-through makes no copy: both copy pointers stay null and the number goes unused.
  if (kind != StepKind::nested_read_through) {
    promise.copy = step.copy = std::shared_ptr<CopyAhead>(shared, &shared->copy);
    step.copy->staged_number = staged_number;
  }
  return promise;
}

StepPromise<std::unique_ptr<ItemPlan>> add_nested_plan(ItemPlan& plan) {
  StepPromise<std::unique_ptr<ItemPlan>> promise;
  ItemStep& step = plan.steps.emplace_back();
  step.kind = StepKind::nested_plan;
  // The copy pointers stay null here, since the nested plan brings copy steps of its own.
  step.nested_plan = promise.done->get_future();
  step.progress = promise.progress;
  return promise;
}
