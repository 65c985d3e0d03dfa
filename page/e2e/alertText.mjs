// The message of an alert as the user reads it under its title: the alert body's text
// without the title's, or null when no alert is shown in the scope.

/** In the page: the message of the first alert in `scope`. */
const messageIn = (scope) => {
  const body = document.querySelector(`${scope} .alert-body`);
  if (!body) return null;
  const title = body.querySelector('.alert-title')?.textContent ?? '';
  return body.textContent.slice(title.length);
};

export const alertText = (page, scope) => page.evaluate(messageIn, scope);

/** Waits until the alert in `scope` reads exactly `message`. */
export const alertReads = (page, scope, message) =>
  page.waitForFunction(`(${messageIn})(${JSON.stringify(scope)}) === ${JSON.stringify(message)}`);
