// Questions to the user, asked in the page's own dialog: a yes or no before an action, or
// a short text. One dialog shows at a time, in the order asked; each question settles
// with its answer, and a cancelled dialog answers no (or no text).
import { createStore } from "./store";

export interface Question {
  title: string;
  /** The question itself, the dialog's line. */
  text: string;
  /** The button that answers yes. */
  confirmLabel: string;
  /** The button that answers no; "Abbrechen" when not given. */
  cancelLabel?: string;
  /** "danger" (the default) for an action that destroys something, "primary" otherwise. */
  look?: "danger" | "primary";
}

export interface TextQuestion extends Question {
  fieldLabel: string;
  /** The field's text when the dialog opens. */
  initial?: string;
  /** The yes button waits for a text that is not blank. */
  required?: boolean;
}

export interface OpenQuestion {
  /** Tells one dialog from the next. */
  id: number;
  question: Question | TextQuestion;
  /** Whether it asks for a text. */
  text: boolean;
  /** Settles the question: the text typed (a yes without a field gives ""), or null for no. */
  answer: (text: string | null) => void;
}

/** The questions waiting for their answer, the shown one first. */
export const openQuestions = createStore<readonly OpenQuestion[]>([]);

let asked = 0;

function put(question: Question | TextQuestion, text: boolean): Promise<string | null> {
  return new Promise((settle) => {
    const entry: OpenQuestion = {
      id: ++asked,
      question,
      text,
      answer: (value) => {
        openQuestions.set(openQuestions.get().filter((open) => open !== entry));
        settle(value);
      },
    };
    openQuestions.set([...openQuestions.get(), entry]);
  });
}

/** Asks a yes/no question; true when the user confirmed. */
export async function ask(question: Question): Promise<boolean> {
  return (await put(question, false)) !== null;
}

/** Asks for a text; the text as typed, or null when the user cancelled. */
export function askText(question: TextQuestion): Promise<string | null> {
  return put(question, true);
}
