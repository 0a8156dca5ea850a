/*
 * Quorvane Capture Time, what the page shows: the status and alert lines, the selected item, the
 * suggested cases, the case list and the time form. Reads and writes the page only.
 */
(function (Q) {
    'use strict';

    const { MEMO_LIMIT, cleanText, toDate, displayDate, formatHours } = Q;

    Q.createView = function (pane) {
        const { el, state } = pane;

        function setStatus(text) {
            el.status.textContent = text;
        }

        // The alert region stays in the page while empty so that screen readers announce new text.
        function showAlert(text, canRetry) {
            el.alert.textContent = text;
            el.retry.hidden = !canRetry;
        }

        function clearAlert() {
            el.alert.textContent = '';
            el.retry.hidden = true;
        }

        function clearChildren(node) {
            while (node.firstChild) {
                node.removeChild(node.firstChild);
            }
        }

        function fillFacts(list, rows) {
            clearChildren(list);
            rows.forEach((row) => {
                if (!row[1]) {
                    return;
                }
                const term = document.createElement('dt');
                term.textContent = row[0];
                const detail = document.createElement('dd');
                detail.textContent = row[1];
                list.appendChild(term);
                list.appendChild(detail);
            });
        }

        function showNotice(text) {
            el.itemState.textContent = text;
            el.itemState.hidden = !text;
        }

        function setFieldError(input, errorNode, text) {
            errorNode.textContent = text;
            errorNode.hidden = !text;
            if (text) {
                input.setAttribute('aria-invalid', 'true');
            } else {
                input.removeAttribute('aria-invalid');
            }
        }

        function caseName(id) {
            const match = state.cases.filter((entry) => String(entry.id) === String(id))[0];
            return match ? match.name : '';
        }

        function itemLabel(item) {
            return item && item.kind === 'meeting' ? 'meeting' : 'email';
        }

        function renderItem(item) {
            el.item.hidden = false;
            showNotice('');
            if (item.kind === 'email') {
                el.itemHeading.textContent = 'Selected email';
                const name = cleanText(item.sender_name, 200);
                const address = cleanText(item.sender_email, 320);
                fillFacts(el.itemFacts, [
                    ['From', name && address && name !== address ? name + ' <' + address + '>' : address || name],
                    ['Subject', cleanText(item.subject, 500) || '(no subject)'],
                    ['Received', displayDate(toDate(item.received))],
                ]);
            } else {
                el.itemHeading.textContent = 'Selected meeting';
                const name = cleanText(item.organizer_name, 200);
                const address = cleanText(item.organizer_email, 320);
                fillFacts(el.itemFacts, [
                    ['Title', cleanText(item.subject, 500) || '(no title)'],
                    ['Organizer', name && address && name !== address ? name + ' <' + address + '>' : address || name],
                    ['Starts', displayDate(toDate(item.start))],
                    ['Ends', displayDate(toDate(item.end))],
                    ['Location', cleanText(item.location, 500)],
                ]);
            }
        }

        function renderSuggestions(suggestions) {
            clearChildren(el.suggestionList);
            suggestions.forEach((suggestion) => {
                const entry = document.createElement('li');
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'suggestion';
                button.setAttribute('aria-pressed', 'false');
                button.dataset.caseId = String(suggestion.id);
                button.textContent = suggestion.name + ' (' + suggestion.count + ')';
                button.addEventListener('click', () => {
                    el.case.value = String(suggestion.id);
                    setFieldError(el.case, el.caseError, '');
                    syncSuggestionButtons();
                });
                entry.appendChild(button);
                el.suggestionList.appendChild(entry);
            });
            el.noSuggestions.hidden = suggestions.length > 0;
        }

        function syncSuggestionButtons() {
            Array.prototype.forEach.call(el.suggestionList.querySelectorAll('button'), (button) => {
                button.setAttribute('aria-pressed', button.dataset.caseId === el.case.value ? 'true' : 'false');
            });
        }

        function renderCases(cases, preferredId) {
            clearChildren(el.case);
            const placeholder = document.createElement('option');
            placeholder.value = '';
            placeholder.textContent = cases.length ? 'Choose a case…' : 'No cases yet';
            el.case.appendChild(placeholder);
            cases.forEach((entry) => {
                const option = document.createElement('option');
                option.value = String(entry.id);
                option.textContent = entry.name;
                el.case.appendChild(option);
            });
            el.case.value = preferredId !== undefined && caseName(preferredId) ? String(preferredId) : '';
            syncSuggestionButtons();
        }

        function validCases(list) {
            return (Array.isArray(list) ? list : [])
                .filter((entry) => entry && Number.isInteger(entry.id) && typeof entry.name === 'string')
                .map((entry) => ({
                    id: entry.id,
                    name: cleanText(entry.name, 300) || 'Case ' + entry.id,
                    count: Number.isInteger(entry.count) ? entry.count : 0,
                }));
        }

        function showForm(item, context) {
            state.cases = validCases(context.cases);
            const suggestions = validCases(context.suggested_cases);
            renderSuggestions(suggestions);
            renderCases(state.cases, suggestions.length ? suggestions[0].id : undefined);
            el.hours.value = formatHours(context.default_hours);
            setFieldError(el.hours, el.hoursError, '');
            setFieldError(el.case, el.caseError, '');
            if (item.kind === 'email') {
                el.memo.value = cleanText(item.subject, MEMO_LIMIT);
                el.memoHint.textContent = 'Saved as the memo of the time entry.';
            } else {
                el.memo.value = '';
                el.memoHint.textContent = 'Added after the meeting title and location.';
            }
            el.save.disabled = state.cases.length === 0;
            el.entry.hidden = false;
        }

        function markLogged(item) {
            el.entry.hidden = true;
            showNotice('This ' + itemLabel(item) + ' already has a time entry in Quorvane.');
        }

        return {
            setStatus, showAlert, clearAlert, clearChildren, fillFacts, showNotice, setFieldError, caseName,
            itemLabel, renderItem, renderSuggestions, syncSuggestionButtons, renderCases, validCases,
            showForm, markLogged,
        };
    };
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
