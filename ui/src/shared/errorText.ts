/**
 * A failure as text for the page's status lines and reports. Whatever was thrown: an Error, a
 * string, a message-like object from outside, or any other value.
 */

/** The message a failure carries: an error's, a thrown string, or a message-like object's; "" when none. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

/** The failure's message, or the thrown value's own text when it carries none. */
export function errorText(error: unknown): string {
  return errorMessage(error) || String(error);
}
