/**
 * Files the page hands to the web view's download: the map PNG when no desktop save is there,
 * and the review documents of the Export, Structures & Rules and Path workspaces as two-space
 * indented JSON. A download is offered only once its content is complete.
 */

export interface PageDownloadEnvironment {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Makes the hidden link, clicks it and removes it again. */
  clickLink(href: string, fileName: string): void;
  setTimeout(callback: () => void, ms: number): unknown;
}

export const REVOKE_OBJECT_URL_AFTER_MS = 1000;

export function pageDownloadEnvironment(): PageDownloadEnvironment {
  return {
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
    clickLink: (href, fileName) => {
      const link = document.createElement('a');
      link.href = href;
      link.download = fileName;
      link.style.display = 'none';
      document.body.appendChild(link);
      try {
        link.click();
      } finally {
        link.remove();
      }
    },
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  };
}

export function downloadBlobInBrowser(fileName: string, blob: Blob, env: PageDownloadEnvironment = pageDownloadEnvironment()): void {
  const url = env.createObjectURL(blob);
  try {
    env.clickLink(url, fileName);
  } finally {
    env.setTimeout(() => env.revokeObjectURL(url), REVOKE_OBJECT_URL_AFTER_MS);
  }
}

/** The text of a review document: JSON with two-space indentation. */
export function reviewJsonText(value: unknown): string {
  const text = JSON.stringify(value, null, 2);
  if (text === undefined) throw new Error('Nothing to export as JSON.');
  return text;
}

/** The page's one JSON download. */
export function downloadJson(fileName: string, value: unknown, env: PageDownloadEnvironment = pageDownloadEnvironment()): void {
  const text = reviewJsonText(value);
  downloadBlobInBrowser(fileName, new Blob([text], { type: 'application/json' }), env);
}
