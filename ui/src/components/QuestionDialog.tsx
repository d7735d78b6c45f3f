// The dialog of the question asked first and not yet answered (see lib/questions).
import { openQuestions, type TextQuestion } from "../lib/questions";
import { useStore } from "../lib/store";
import { ConfirmDialog, PromptDialog } from "./primitives";

export function QuestionDialog() {
  const open = useStore(openQuestions, () => openQuestions.get()[0] ?? null);
  if (open === null) return null;
  const { question, answer } = open;
  if (open.text) {
    const asked = question as TextQuestion;
    return (
      <PromptDialog
        key={open.id}
        title={asked.title}
        question={asked.text}
        fieldLabel={asked.fieldLabel}
        initial={asked.initial}
        required={asked.required}
        confirmLabel={asked.confirmLabel}
        onConfirm={(text) => answer(text)}
        onCancel={() => answer(null)}
      />
    );
  }
  return (
    <ConfirmDialog
      key={open.id}
      title={question.title}
      question={question.text}
      confirmLabel={question.confirmLabel}
      cancelLabel={question.cancelLabel}
      look={question.look}
      onConfirm={() => answer("")}
      onCancel={() => answer(null)}
    />
  );
}
