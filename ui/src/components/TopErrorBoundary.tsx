// The last line of defence of the window: a failure while drawing any page would leave
// it blank (React removes the whole tree). Instead this shows what failed and offers a
// reload, and a reset of the stored language choice, since a broken language file would
// otherwise fail the same way on every start.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { TriangleAlert } from "lucide-react";
import { forgetLanguageChoice, t } from "../i18n";

/** The text of a German source text; the German itself when looking it up fails too. */
function text(source: string): string {
  try {
    return t(source);
  } catch {
    return source;
  }
}

function describeFailure(error: unknown): string {
  if (error instanceof Error) return error.message ? `${error.name}: ${error.message}` : error.name;
  try {
    return String(error);
  } catch {
    return "?";
  }
}

interface State {
  failure: string | null;
  where: string | null;
}

export class TopErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failure: null, where: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failure: describeFailure(error) };
  }

  componentDidCatch(_error: unknown, info: ErrorInfo) {
    this.setState({ where: info.componentStack?.trim() || null });
  }

  render() {
    const { failure, where } = this.state;
    if (failure === null) return this.props.children;
    const button = "rounded-xl px-5 py-2.5 text-sm font-semibold transition-colors";
    return (
      <div className="flex h-full items-center justify-center p-8">
        <div role="alert" className="w-[560px] max-w-full rounded-2xl border border-line bg-panel p-6 shadow-2xl">
          <h1 className="flex items-center gap-2 text-[20px] font-bold">
            <TriangleAlert size={20} className="shrink-0 text-amber-400" />
            {text("Etwas ist schiefgelaufen")}
          </h1>
          <p className="mt-2 text-sm leading-relaxed text-muted">
            {text("Die Oberfläche konnte nicht angezeigt werden. Lade sie neu; kommt der Fehler wieder, setze die Sprache zurück.")}
          </p>
          <pre className="mt-4 max-h-40 overflow-auto rounded-lg border border-line bg-base px-3 py-2 font-mono text-xs whitespace-pre-wrap text-red-200 select-text">
            {failure}
          </pre>
          {where !== null ? (
            <details className="mt-2 text-xs text-muted">
              <summary className="cursor-pointer">{text("Details")}</summary>
              <pre className="mt-1 max-h-40 overflow-auto font-mono whitespace-pre-wrap select-text">{where}</pre>
            </details>
          ) : null}
          <div className="mt-6 flex justify-end gap-2">
            <button
              type="button"
              onClick={() => {
                forgetLanguageChoice();
                window.location.reload();
              }}
              className={`${button} border border-line font-medium hover:bg-panel-2`}
            >
              {text("Sprache zurücksetzen")}
            </button>
            <button type="button" autoFocus onClick={() => window.location.reload()} className={`${button} bg-accent text-white hover:bg-accent-soft`}>
              {text("Neu laden")}
            </button>
          </div>
        </div>
      </div>
    );
  }
}
