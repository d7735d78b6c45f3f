// The dialog of the question asked first and not yet answered (see lib/questions).
import { openQuestions, type TextQuestion } from "../lib/questions";
import { useStore } from "../lib/store";
import { ConfirmDialog, PromptDialog } from "./primitives";

export function QuestionDialog() {
  const open = useStore(openQuestions, () => openQuestions.get()[0] ?? null);
  if (open === null) return null;
  const { question, answer } = open;
  const common = {
    title: question.title,
    question: question.text,
    confirmLabel: question.confirmLabel,
    onCancel: () => answer(null),
  };
  if (open.text) {
    const { fieldLabel, initial, required } = question as TextQuestion;
    return (
      <PromptDialog key={open.id} {...common} fieldLabel={fieldLabel} initial={initial} required={required} onConfirm={answer} />
    );
  }
  return (
    <ConfirmDialog
      key={open.id}
      {...common}
      cancelLabel={question.cancelLabel}
      look={question.look}
      onConfirm={() => answer("")}
    />
  );
}
