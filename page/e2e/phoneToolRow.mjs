// The phone page's roll tool row, measured the same way in Chromium and in the real app's
// WebKitGTK, whose fonts are not Chromium's: one line of whole buttons, each at least a
// fingertip (36 × 44 px), where fixed widths once put Redo alone on a second line.
import assert from 'node:assert/strict';

/** Script text: each shown tool's name, top, size and whether its text is cut. */
export const MEASURE_TOOL_ROW = `
  return [...document.querySelectorAll('.phone-page .piano-roll-tools button')]
    .filter((button) => button.getClientRects().length > 0)
    .map((button) => {
      const r = button.getBoundingClientRect();
      const name = button.textContent.trim() || button.getAttribute('aria-label');
      return { name, top: Math.round(r.top), width: r.width, height: r.height, cut: button.scrollWidth > button.clientWidth };
    });`;

/** Fails with the tools that break the row onto a second line, or are cut or too small. */
export function assertOneLineOfTools(tools, where) {
  assert.ok(tools.length >= 6, `${tools.length} tools found ${where}`);
  const line = tools[0].top;
  assert.deepEqual(tools.map((tool) => [tool.name, tool.top]), tools.map((tool) => [tool.name, line]), `one line ${where}`);
  const small = tools.filter((tool) => tool.cut || tool.width < 36 || tool.height < 44);
  assert.deepEqual(small, [], `whole, finger-sized tools ${where}`);
}
