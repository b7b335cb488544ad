/*
 * Builds a plan's steps and ties each one handed to a worker to that worker's end of it: the step
 * keeps the future, the returned StepPromise the promise, and both point at the same progress. A
 * line is complete as soon as it is added, so it gets neither.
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
  // += extends the last name, where / would start a folder: stem "tmp/a" and number 12 give
  // "tmp/a-12".
  staged += "-" + std::to_string(number);
  return staged;
}

namespace {

// What the worker and the walk share of one copy or check, in one
// allocation: a mod of many members lists a step per member ahead.
struct SharedStep {
  std::promise<void> done;
  StepProgress progress;
  HeldCopy held;
};

}  // namespace

StepPromise<void> add_worker_step(ItemPlan& plan, StepKind kind, std::string text, std::size_t staged_number) {
  const auto shared = std::make_shared<SharedStep>();
  // These pointers aim at parts of the SharedStep but count as owners of all of it, so it lives
  // until both worker and walk have let go.
  StepPromise<void> promise{std::shared_ptr<std::promise<void>>(shared, &shared->done),
                            std::shared_ptr<StepProgress>(shared, &shared->progress), {}};
  ItemStep& step = plan.steps.emplace_back();
  step.kind = kind;
  step.text = std::move(text);
  step.done = promise.done->get_future();
  step.progress = promise.progress;
  if (kind != StepKind::check) {
    promise.held = step.held = std::shared_ptr<HeldCopy>(shared, &shared->held);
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
