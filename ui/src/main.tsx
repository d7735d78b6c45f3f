import "./index.css";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installQuitShortcut } from "./components/keyboard";
import { TopErrorBoundary } from "./components/TopErrorBoundary";
import { exposeToTestBridge } from "./lib/bridge";
import { showError, showInfo } from "./lib/live";

createRoot(document.getElementById("root")!).render(
  <TopErrorBoundary>
    <App />
  </TopErrorBoundary>,
);
installQuitShortcut();

// Browser tests drive the banner and the toast directly; in the real window this does nothing.
exposeToTestBridge({ showError, showInfo });
